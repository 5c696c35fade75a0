#pragma once
// What the HTTP server of Qt 6.4 does not bound, bounded before it reads a
// byte: how many sockets are open at once, how large a request may grow and
// how long it may take to come. The listening servers hand every socket to
// the HTTP server through nextPendingConnection(), where its guard is put
// on first, so the guard sees each batch of bytes before the parser does.

#include <QSslServer>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace kvelto::web
{

class SocketGuard final : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of the socket; refuses the socket's requests over the limits.
    explicit SocketGuard(QTcpSocket *socket);
    static SocketGuard *of(QTcpSocket *socket);

    // The request so far has been answered: the next one starts afresh.
    void requestAnswered();
    // The socket now carries a live page: the HTTP limits are over for it.
    void handedOver();

    // Answers with the status and closes, as for a request over the limits.
    static void refuse(QTcpSocket *socket, int status, const QByteArray &reason);

private:
    void onReadyRead();
    void onTimeout();

    QTcpSocket *socket_;
    QTimer deadline_{this};
    qsizetype received_ = 0;
    bool handedOver_ = false;
};

// A listening server that takes no more than Limits::Connections sockets at
// once and guards each; Base is QTcpServer or QSslServer.
template <class Base> class GuardedServer : public Base
{
public:
    using Base::Base;

    QTcpSocket *nextPendingConnection() override
    {
        QTcpSocket *socket = Base::nextPendingConnection();
        if (socket)
            new SocketGuard(socket);
        return socket;
    }

protected:
    void incomingConnection(qintptr descriptor) override;
};

using GuardedTcpServer = GuardedServer<QTcpServer>;
using GuardedSslServer = GuardedServer<QSslServer>;

} // namespace kvelto::web
