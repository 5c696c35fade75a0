#pragma once
// What a service manager listens on: a Unix datagram socket, NOTIFY_SOCKET,
// whose messages the test reads as they come.

#include <QFile>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvelto::test
{

class NotifyListener
{
public:
    explicit NotifyListener(QString path)
        : path_(std::move(path))
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path_);
        if (fd_ < 0 || size_t(name.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~NotifyListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    NotifyListener(const NotifyListener &) = delete;
    NotifyListener &operator=(const NotifyListener &) = delete;

    bool ok() const { return bound_; }
    const QString &path() const { return path_; }
    // Gone, as a manager that ended: what is sent to it now is refused.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        bound_ = false;
    }

    // The next message, waiting at most timeoutMs; nothing when none came.
    std::optional<QString> next(int timeoutMs)
    {
        pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0)
            return std::nullopt;
        return QString::fromUtf8(buffer, n);
    }

    // Waits for a message that holds `line` as one of its lines.
    bool waitFor(const QString &line, int timeoutMs, QStringList *seen = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const auto message = next(int(timeoutMs - timer.elapsed()));
            if (!message)
                break;
            if (seen)
                *seen << *message;
            if (message->split(u'\n').contains(line))
                return true;
        }
        return false;
    }

    // Everything already waiting.
    QStringList drain()
    {
        QStringList messages;
        while (const auto message = next(0))
            messages << *message;
        return messages;
    }

private:
    QString path_;
    int fd_ = -1;
    bool bound_ = false;
};

} // namespace kvelto::test
