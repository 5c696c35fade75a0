#pragma once
// Debian's mosquitto broker, started by a test on a free loopback port with a
// configuration the test writes: anonymous, with a password file made by
// mosquitto_passwd, or with TLS from a CA and certificates that openssl
// makes here. The test can kill it, start it again on the same port, and
// freeze it (SIGSTOP) so that it holds connections without answering.

#include "test_certificates.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kvelto::test
{

class TestBroker
{
public:
    TestBroker();
    ~TestBroker();
    TestBroker(const TestBroker &) = delete;
    TestBroker &operator=(const TestBroker &) = delete;

    // Anonymous clients are let in unless a password file is used.
    bool usePasswordFile(const QString &user, const QString &password);
    // TLS on the listener; clients must show a certificate when requireClientCert.
    bool useTls(bool requireClientCert = false);
    const TlsFiles &tls() const { return tls_; }

    // Starts on a free port (the same one again after kill()) and waits
    // until it takes connections.
    bool start();
    void kill(); // SIGKILL and wait
    void freeze(); // SIGSTOP: the kernel still accepts, nobody answers
    void thaw(); // SIGCONT
    bool running() const { return process_.state() == QProcess::Running; }

    int port() const { return port_; }
    QString folder() const { return dir_.path(); }
    QString error() const { return error_; }
    // The broker's own log, for failure messages.
    QString log() const;

private:
    bool run(const QString &program, const QStringList &arguments);
    bool writeConfig();

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    bool passwordFile_ = false;
    bool tlsOn_ = false;
    bool requireClientCert_ = false;
    TlsFiles tls_;
    QString error_;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
int freeLoopbackPort();

} // namespace kvelto::test
