#pragma once
// An HTTPS stand-in for the SMS gateway on 127.0.0.1: Qt's TLS server with
// a certificate the test made, answering every request with one body. It
// lives on the thread that starts it, whose event loop must run (the
// tests wait with QTest::qWaitFor or QTest::qWait).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslServer>

namespace kvelto::test
{

class TlsGateway : public QObject
{
public:
    TlsGateway();
    // Listens on 127.0.0.1 on a free port; false when the files are no
    // certificate and key. A client without a certificate of its own is
    // refused in the handshake when one is required (TLS 1.2 then, where
    // the handshake itself fails, not the first read after it).
    bool start(const QString &certFile, const QString &keyFile, bool requireClientCertificate = false);
    quint16 port() const { return server_.serverPort(); }
    QString hostPort() const;
    void setBody(const QByteArray &body) { body_ = body; }
    // The targets of the requests answered so far.
    QList<QByteArray> targets() const { return targets_; }

private:
    void take();

    QSslServer server_;
    QByteArray body_ = "100.00";
    QList<QByteArray> targets_;
};

} // namespace kvelto::test
