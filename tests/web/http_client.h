#pragma once
// A plain client for the panel, as curl would talk to it: raw requests over
// a socket (TLS when asked), the answer read whole; and live pages over
// web sockets with the cookie and origin a test chooses.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>

namespace kvelto::test
{

struct HttpAnswer {
    int status = 0; // 0: no answer
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

inline QByteArray httpRequest(const QByteArray &method, const QByteArray &path, const QByteArray &host,
    const QList<QPair<QByteArray, QByteArray>> &headers = {}, const QByteArray &body = {})
{
    QByteArray raw = method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : headers)
        raw += name + ": " + value + "\r\n";
    if (!body.isEmpty() || method == "POST")
        raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return raw + "\r\n" + body;
}

// Reads one answer from the socket; the status is 0 when none came in time.
inline HttpAnswer readAnswer(QTcpSocket &socket, int timeoutMs)
{
    HttpAnswer answer;
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (timer.elapsed() < timeoutMs) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50)) {
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            continue;
        }
        data += socket.readAll();
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headEnd).split('\n');
            answer.status = lines.first().split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                answer.headers.insert(
                    lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            length = answer.header("content-length").toLongLong();
        }
        if (headEnd >= 0 && data.size() - headEnd - 4 >= length) {
            answer.body = data.mid(headEnd + 4, length);
            return answer;
        }
    }
    return headEnd >= 0 ? answer : HttpAnswer{};
}

inline std::unique_ptr<QTcpSocket> connectTo(quint16 port, const std::optional<QSslConfiguration> &tls = {})
{
    if (tls) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setSslConfiguration(*tls);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket->waitForEncrypted(5000))
            return nullptr;
        return socket;
    }
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// One request on a connection of its own.
inline HttpAnswer exchange(quint16 port, const QByteArray &raw,
    const std::optional<QSslConfiguration> &tls = {}, int timeoutMs = 5000)
{
    const std::unique_ptr<QTcpSocket> socket = connectTo(port, tls);
    if (!socket)
        return {};
    socket->write(raw);
    socket->flush();
    return readAnswer(*socket, timeoutMs);
}

// A live page: its messages as they came.
class LivePage
{
public:
    LivePage(quint16 port, const QByteArray &cookie, const QString &origin, const QByteArray &host = {})
        : socket_(origin)
    {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived,
            [this](const QString &message) { messages_ << message; });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        if (!host.isEmpty())
            request.setRawHeader("Host", host);
        socket_.open(request);
    }
    // Waits for a message of the type ("hello", "update", "refused") from
    // the index on; the message, or an empty object after timeoutMs.
    // The first message of the type from `from` on that `accept` takes.
    QJsonObject waitFor(const QString &type, int timeoutMs = 5000, qsizetype from = 0,
        const std::function<bool(const QJsonObject &)> &accept = {})
    {
        QJsonObject found;
        [[maybe_unused]] const bool came = QTest::qWaitFor(
            [&] {
                for (qsizetype i = from; i < messages_.size(); ++i) {
                    const QJsonObject message = QJsonDocument::fromJson(messages_[i].toUtf8()).object();
                    if (message.value("t").toString() == type && (!accept || accept(message))) {
                        found = message;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    const QStringList &messages() const { return messages_; }
    QWebSocket &socket() { return socket_; }

private:
    QWebSocket socket_;
    QStringList messages_;
};

} // namespace kvelto::test
