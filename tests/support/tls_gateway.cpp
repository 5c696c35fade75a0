/*
 * A small TLS server that answers each complete request with body_ and records its target in
 * targets_. start() loads the certificate and listens; take() then serves connections through
 * signals, so the owning thread needs a running event loop.
 */
#include "tls_gateway.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace kvelto::test
{

TlsGateway::TlsGateway()
{
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &TlsGateway::take);
}

bool TlsGateway::start(const QString &certFile, const QString &keyFile, bool requireClientCertificate)
{
    QFile keyText(keyFile);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile);
    if (chain.isEmpty() || !keyText.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    // The key is read as an elliptic curve one, the type makeTlsFiles() produces; an RSA key would
    // not load.
    tls.setPrivateKey(QSslKey(keyText.readAll(), QSsl::Ec));
    tls.setPeerVerifyMode(requireClientCertificate ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    // In TLS 1.3 a client can finish its handshake before the server has judged its certificate.
    // With 1.2 a refusal arrives within the handshake.
    if (requireClientCertificate)
        tls.setProtocol(QSsl::TlsV1_2);
    server_.setSslConfiguration(tls);
    return server_.listen(QHostAddress::LocalHost);
}

QString TlsGateway::hostPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void TlsGateway::take()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // One buffer per connection, freed when it disconnects.
        auto *request = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
            delete request;
            socket->deleteLater();
        });
        const auto serve = [this, socket, request] {
            request->append(socket->readAll());
            // A head may arrive in pieces; they collect until the blank line.
            if (!request->contains("\r\n\r\n"))
                return;
            // "GET /x HTTP/1.0" gives "/x"; a head without spaces gives an empty target.
            targets_ << request->split(' ').value(1);
            request->clear();
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
            socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, socket, serve);
        // The request may have come with the end of the handshake.
        if (socket->bytesAvailable() > 0)
            serve();
    }
}

} // namespace kvelto::test
