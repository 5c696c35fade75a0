#include "web/live_clients.h"

#include "web/connection_guard.h"
#include "web/request_rules.h"
#include "web/web_api.h"
#include "web/web_settings.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace kvelto::web
{

namespace
{

constexpr std::chrono::seconds BeatEvery{15};
constexpr qint64 IncomingBytes = 1024; // pages send nothing but the socket's own replies

} // namespace

LiveClients::LiveClients(WebApi &api, SessionTokens &tokens, Greeting greeting, QObject *parent)
    : QObject(parent)
    , api_(api)
    , tokens_(tokens)
    , greeting_(std::move(greeting))
{
    // A beat keeps pages sure the line is alive, and ends logins that ran out.
    connect(&heartbeat_, &QTimer::timeout, this, &LiveClients::beat);
    heartbeat_.start(BeatEvery);
}

LiveClients::~LiveClients()
{
    for (const Client &client : clients_) {
        client.socket->disconnect(this);
        client.socket->abort();
        delete client.socket;
    }
}

void LiveClients::admit(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket *socket = owned.release();
    socket->setParent(this);
    socket->setMaxAllowedIncomingFrameSize(IncomingBytes);
    socket->setMaxAllowedIncomingMessageSize(IncomingBytes);
    socket->setReadBufferSize(4 * IncomingBytes);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });

    // Checked before the handshake (WebApi::liveRefusal); the login is read
    // again here for when it ends.
    WebRequest asked;
    asked.cookie = socket->request().rawHeader("Cookie");
    const std::optional<Session> session = api_.sessionOf(asked);
    if (!session || count() >= Limits::LiveClients)
        return refuse(socket, "login");
    // The greeting first: changes not yet sent to the others go into it.
    const QByteArray hello = greeting_(*session);
    clients_.push_back({socket, *session});
    send(socket, hello);
}

void LiveClients::send(QWebSocket *socket, const QByteArray &message)
{
    // A page that does not take what it is sent is given up, not waited for:
    // it reconnects and is sent everything again.
    const QTcpSocket *line = socket->findChild<QTcpSocket *>();
    if (line && line->bytesToWrite() > Limits::UnsentBytes) {
        socket->abort();
        return;
    }
    socket->sendTextMessage(QString::fromUtf8(message));
}

void LiveClients::refuse(QWebSocket *socket, const char *why)
{
    socket->sendTextMessage(QStringLiteral("{\"t\":\"refused\",\"why\":\"%1\"}").arg(QLatin1String(why)));
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(why));
}

void LiveClients::drop(QWebSocket *socket)
{
    std::erase_if(clients_, [socket](const Client &client) { return client.socket == socket; });
    socket->deleteLater();
}

void LiveClients::broadcast(const QByteArray &message)
{
    const std::vector<Client> clients = clients_; // a send may drop one
    for (const Client &client : clients)
        send(client.socket, message);
}

void LiveClients::endSession(const QByteArray &nonce)
{
    const std::vector<Client> clients = clients_;
    for (const Client &client : clients)
        if (client.session.nonce == nonce)
            refuse(client.socket, "logout");
}

void LiveClients::beat()
{
    const std::vector<Client> clients = clients_;
    for (const Client &client : clients) {
        if (tokens_.current(client.session))
            send(client.socket, "{\"t\":\"beat\"}");
        else
            refuse(client.socket, "expired");
    }
}

} // namespace kvelto::web
