#pragma once
// Qt's HTTP server (a technology preview in Qt 6.4) as the panel uses it:
// it parses requests and hands web sockets over; the listening server
// before it bounds connections and request sizes (connection_guard.h), and
// every answer is written here, by the panel's own rules (http_reply.h).

#include "web/http_reply.h"
#include "web/web_request.h"

#include <QAbstractHttpServer>
#include <QSslConfiguration>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace kvelto::web
{

class HttpFront final : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using Handler = std::function<Reply(const WebRequest &)>;
    // Why a web socket's handshake is refused; nothing when it may go on.
    using UpgradeCheck = std::function<std::optional<Reply>(const WebRequest &)>;
    using LiveHandler = std::function<void(std::unique_ptr<QWebSocket>)>;

    HttpFront(Handler handler, UpgradeCheck upgradeCheck, LiveHandler live, QObject *parent = nullptr);

    // Listens with TLS when tls is given; false with the reason otherwise.
    bool listenOn(
        const QHostAddress &address, quint16 port, const std::optional<QSslConfiguration> &tls, QString &why);
    quint16 port() const { return port_; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler handler_;
    UpgradeCheck upgradeCheck_;
    LiveHandler live_;
    quint16 port_ = 0;
};

} // namespace kvelto::web
