/*
 * Drives the openssl command line to build a small certificate authority and three certificates
 * signed by it. makeTlsFiles() fills in the paths, writes the extension files, creates the
 * authority and then signs each certificate, stopping at the first step that fails. Everything
 * lands in the given folder.
 */
#include "test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace kvelto::test
{

namespace
{

bool run(const QString &dir, const QStringList &arguments, QString &error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setWorkingDirectory(dir);
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2")
                    .arg(arguments.join(u' '), QString::fromLocal8Bit(tool.readAll()));
        return false;
    }
    return true;
}

// True only if the whole text was accepted, so a short write counts as a failure.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

// Give dir as an absolute path: openssl runs inside it, so a relative one would be resolved a
// second time. The paths in files are set even when the result is false, so they don't prove that
// the files exist.
bool makeTlsFiles(const QString &dir, TlsFiles &files, QString &error)
{
    const QString d = dir + u'/';
    files = {d + "ca.crt", d + "server.crt", d + "server.key", d + "client.crt", d + "client.key",
        d + "other.crt", d + "other.key"};
    if (!writeText(d + "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        || !writeText(d + "other.ext", "subjectAltName=DNS:other.example\n")) {
        error = QStringLiteral("cannot write in ") + dir;
        return false;
    }
    // Shared by all four key pairs. -nodes leaves the keys unencrypted, so a server can load them
    // without asking for a passphrase.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const auto signedBy
        = [&](const QString &cert, const QString &key, const QString &subject, const QString &extensions) {
              // A request is made with a fresh key first, then signed by the authority;
              // server.crt, for instance, goes through server.crt.csr. -CAcreateserial creates the
              // authority's serial number file when there is none yet.
              QStringList sign{"x509", "-req", "-in", cert + ".csr", "-CA", files.caCert, "-CAkey",
                  d + "ca.key", "-CAcreateserial", "-out", cert, "-days", "2"};
              if (!extensions.isEmpty())
                  sign << "-extfile" << extensions;
              return run(dir,
                         QStringList{"req"} + ec
                             + QStringList{"-keyout", key, "-out", cert + ".csr", "-subj", subject},
                         error)
                  && run(dir, sign, error);
          };
    // The authority has to come first, as each signing reads its certificate and key. The client
    // certificate gets no extension file, since it names no host.
    return run(dir,
               QStringList{"req", "-x509"} + ec
                   + QStringList{"-keyout", d + "ca.key", "-out", files.caCert, "-days", "2", "-subj",
                       "/CN=Kvelto test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"},
               error)
        && signedBy(files.serverCert, files.serverKey, "/CN=127.0.0.1", d + "server.ext")
        && signedBy(files.clientCert, files.clientKey, "/CN=kvelto-client", {})
        && signedBy(files.otherNameCert, files.otherNameKey, "/CN=other.example", d + "other.ext");
}

} // namespace kvelto::test
