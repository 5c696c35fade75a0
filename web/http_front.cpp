#include "web/http_front.h"

#include "web/connection_guard.h"
#include "web/web_settings.h"

#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QWebSocket>

namespace kvelto::web
{

namespace
{

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

WebRequest requestOf(const QHttpServerRequest &request, const QTcpSocket *socket)
{
    WebRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path(QUrl::FullyEncoded).toLatin1();
    r.host = request.value("host");
    r.origin = request.value("origin");
    r.cookie = request.value("cookie");
    r.contentType = request.value("content-type").toLower();
    r.csrf = request.value("x-csrf-token");
    r.body = request.body();
    r.peer = socket->peerAddress();
    return r;
}

bool isUpgrade(const QHttpServerRequest &request)
{
    return request.value("connection").toLower().contains("upgrade")
        && request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

void answerAndClose(QTcpSocket *socket, Reply reply)
{
    reply.close = true;
    socket->write(serialize(reply));
    socket->disconnectFromHost();
}

} // namespace

HttpFront::HttpFront(Handler handler, UpgradeCheck upgradeCheck, LiveHandler live, QObject *parent)
    : QAbstractHttpServer(parent)
    , handler_(std::move(handler))
    , upgradeCheck_(std::move(upgradeCheck))
    , live_(std::move(live))
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections())
            live_(nextPendingWebSocketConnection());
    });
}

bool HttpFront::listenOn(
    const QHostAddress &address, quint16 port, const std::optional<QSslConfiguration> &tls, QString &why)
{
    QTcpServer *server = nullptr;
    if (tls) {
        auto *ssl = new GuardedSslServer(this);
        ssl->setSslConfiguration(*tls);
        ssl->setHandshakeTimeout(int(std::chrono::milliseconds(Limits::RequestTime).count()));
        server = ssl;
    } else {
        server = new GuardedTcpServer(this);
    }
    if (!server->listen(address, port)) {
        why = server->errorString();
        delete server;
        return false;
    }
    port_ = server->serverPort();
    bind(server);
    return true;
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Qt 6.4 asks here whether a web socket's handshake may go on: yes is
    // true with nothing written; no is false, and missingHandler() answers.
    if (isUpgrade(request)) {
        if (upgradeCheck_(requestOf(request, socket)))
            return false;
        if (SocketGuard *guard = SocketGuard::of(socket))
            guard->handedOver();
        return true;
    }
    Reply reply = handler_(requestOf(request, socket));
    // A client that asks to close gets its answer, then the close.
    if (request.value("connection").toLower().contains("close"))
        reply.close = true;
    socket->write(serialize(reply));
    if (SocketGuard *guard = SocketGuard::of(socket))
        guard->requestAnswered();
    if (reply.close)
        socket->disconnectFromHost();
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const std::optional<Reply> refusal
        = isUpgrade(request) ? upgradeCheck_(requestOf(request, socket)) : std::nullopt;
    answerAndClose(socket, refusal.value_or(Reply::text(404, "Not Found\n")));
}

} // namespace kvelto::web
