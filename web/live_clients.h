#pragma once
// The pages kept up to date over web sockets: admitted only for this host,
// from this origin, with a good login, and no more than Limits::LiveClients
// at once; told each change; dropped when they stop taking what they are
// sent, when their login ends or when it is logged out.

#include "web/session_tokens.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWebSocket;

namespace kvelto::web
{

class WebApi;

class LiveClients final : public QObject
{
    Q_OBJECT

public:
    // What a newly admitted page is sent first: everything it shows.
    using Greeting = std::function<QByteArray(const Session &session)>;

    LiveClients(WebApi &api, SessionTokens &tokens, Greeting greeting, QObject *parent = nullptr);
    ~LiveClients() override;

    void admit(std::unique_ptr<QWebSocket> socket);
    void broadcast(const QByteArray &message);
    // Closes the pages of a session that was logged out.
    void endSession(const QByteArray &nonce);
    int count() const { return int(clients_.size()); }

private:
    struct Client {
        QWebSocket *socket;
        Session session;
    };
    void send(QWebSocket *socket, const QByteArray &message);
    void refuse(QWebSocket *socket, const char *why);
    void drop(QWebSocket *socket);
    void beat();

    WebApi &api_;
    SessionTokens &tokens_;
    Greeting greeting_;
    std::vector<Client> clients_;
    QTimer heartbeat_{this};
};

} // namespace kvelto::web
