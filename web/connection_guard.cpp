#include "web/connection_guard.h"

#include "web/http_reply.h"
#include "web/web_settings.h"

#include <QTcpSocket>
#include <QVariant>

#include <chrono>

#include <unistd.h>

namespace kvelto::web
{

namespace
{

// Since when a socket waits for its next request to come whole: its
// accept, or its last answer. A socket handed over to a live page has none.
const char WaitingSince[] = "kvelto-waiting-since";

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

template <class Base> void GuardedServer<Base>::incomingConnection(qintptr descriptor)
{
    // Sockets of this server still open: in a TLS handshake, waiting for a
    // request or being answered. When they are as many as allowed, the one
    // that has waited longest for its request makes room: a crowd of
    // connections that send nothing (or half a request) cannot keep a page
    // from being served, and costs at most the bound.
    int open = 0;
    QTcpSocket *longestWaiting = nullptr;
    for (QTcpSocket *socket : this->template findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            continue;
        ++open;
        const QVariant since = socket->property(WaitingSince);
        if (since.isValid()
            && (!longestWaiting || since.toLongLong() < longestWaiting->property(WaitingSince).toLongLong()))
            longestWaiting = socket;
    }
    if (open >= Limits::Connections) {
        if (!longestWaiting) {
            // Closed unread: a flood costs an accept and a close, nothing more.
            ::close(int(descriptor));
            return;
        }
        longestWaiting->abort();
    }
    Base::incomingConnection(descriptor);
    for (QTcpSocket *socket : this->template findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        if (!socket->property("kvelto-seen").isValid()) {
            socket->setProperty("kvelto-seen", true);
            socket->setProperty(WaitingSince, steadyMs());
        }
}

template class GuardedServer<QTcpServer>;
template class GuardedServer<QSslServer>;

SocketGuard::SocketGuard(QTcpSocket *socket)
    : QObject(socket)
    , socket_(socket)
{
    setObjectName(QStringLiteral("kvelto-socket-guard"));
    // What the parser has not taken yet is bounded as well: it buffers no
    // more than one request's worth.
    socket->setReadBufferSize(Limits::RequestBytes + 1);
    connect(socket, &QTcpSocket::readyRead, this, &SocketGuard::onReadyRead);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &SocketGuard::onTimeout);
    deadline_.start(Limits::IdleTime);
}

SocketGuard *SocketGuard::of(QTcpSocket *socket)
{
    return socket->findChild<SocketGuard *>(
        QStringLiteral("kvelto-socket-guard"), Qt::FindDirectChildrenOnly);
}

void SocketGuard::requestAnswered()
{
    received_ = 0;
    socket_->setProperty(WaitingSince, steadyMs());
    deadline_.start(Limits::IdleTime);
}

void SocketGuard::handedOver()
{
    handedOver_ = true;
    socket_->setProperty(WaitingSince, QVariant());
    deadline_.stop();
    disconnect(socket_, nullptr, this, nullptr);
}

void SocketGuard::onReadyRead()
{
    if (handedOver_)
        return;
    const qint64 fresh = socket_->bytesAvailable();
    // The head of a new request is seen whole before the parser takes any of
    // it: a body announced too large is refused before it is sent.
    if (received_ == 0 && !socket_->isTransactionStarted()) {
        deadline_.start(Limits::RequestTime);
        const QByteArray start = socket_->peek(Limits::RequestBytes);
        const qsizetype headEnd = start.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const HeadFacts facts = headFacts(start.left(headEnd));
            if (facts.chunked) {
                refuse(socket_, 411, "Length Required");
                return;
            }
            if (facts.contentLength > Limits::RequestBytes) {
                refuse(socket_, 413, "Payload Too Large");
                return;
            }
        }
    }
    received_ += fresh;
    if (received_ > Limits::RequestBytes)
        refuse(socket_, 413, "Payload Too Large");
}

void SocketGuard::onTimeout()
{
    if (!handedOver_)
        socket_->abort();
}

void SocketGuard::refuse(QTcpSocket *socket, int status, const QByteArray &reason)
{
    // Nothing more of this socket reaches the parser.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (SocketGuard *guard = of(socket))
        guard->deadline_.start(Limits::RequestTime);
    socket->write(plainReply(status, reason));
    socket->disconnectFromHost();
}

} // namespace kvelto::web
