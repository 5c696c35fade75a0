#include "web/tls_files.h"

#include "web/small_file.h"

#include <QSslCertificate>
#include <QSslKey>

namespace kvelto::web
{

namespace
{

constexpr qint64 PemBytes = 256 * 1024;

} // namespace

std::optional<QSslConfiguration> loadTls(const QString &certFile, const QString &keyFile, QString &why)
{
    QString reason;
    const std::optional<QByteArray> certPem = readSmallFile(certFile, PemBytes, reason);
    if (!certPem) {
        why = QStringLiteral("Веб-панель: не прочитан сертификат web/tls_cert %1: %2").arg(certFile, reason);
        return std::nullopt;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certPem, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        why = QStringLiteral("Веб-панель: в файле web/tls_cert %1 нет сертификата PEM").arg(certFile);
        return std::nullopt;
    }
    std::optional<QByteArray> keyPem = readSmallFile(keyFile, PemBytes, reason);
    if (!keyPem) {
        why = QStringLiteral("Веб-панель: не прочитан ключ web/tls_key %1: %2").arg(keyFile, reason);
        return std::nullopt;
    }
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(*keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    keyPem->fill('\0'); // the key's text lives no longer than needed
    if (key.isNull()) {
        why = QStringLiteral("Веб-панель: в файле web/tls_key %1 нет незашифрованного ключа PEM (RSA или EC)")
                  .arg(keyFile);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // browsers bring no certificate
    return tls;
}

} // namespace kvelto::web
