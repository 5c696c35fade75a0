#pragma once
// Running the built program as a service manager would: no display, its
// folder given with --dir, a datagram socket as NOTIFY_SOCKET, signals to end
// or kill it; and the settings commands run to their end.

#include "e2e_support.h"
#include "support/run_program.h"

#include <QProcess>

#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>

namespace kvelto::e2e
{

using kvelto::testing::CommandOutcome;
using kvelto::testing::runCommand;

// What the service manager listens on: a Unix datagram socket whose messages
// the test reads as they come.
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

inline mode_t fileMode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline ino_t fileInode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The built program in service mode, as systemd starts it: no display, no
// platform chosen, its folder given with --dir, started from elsewhere.
class ServiceTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(elsewhere.isValid());
    }

    // Settings through the program's own command, as a person sets up a service.
    void configure(const QStringList &assignments)
    {
        const CommandOutcome set = runCommand(QStringLiteral(KVELTO_E2E_PROGRAM), elsewhere.path(),
            QStringList{"--dir", dir.path(), "--set"} + assignments);
        ASSERT_EQ(set.exitCode, 0) << set.errors.toStdString();
    }

    void startService(const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                 "NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            env.remove(QString::fromLatin1(name));
        env.insert(extra);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(elsewhere.path());
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.setStandardErrorFile(path("stderr.txt"));
        program.start(QStringLiteral(KVELTO_E2E_PROGRAM),
            {"--service", "--dir", dir.path(), "--virtual-port", path("port.bin")});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    QString errors() const { return QString::fromUtf8(kvelto::testing::fileBytes(path("stderr.txt"))); }

    // Where the program is started from: not its folder.
    QTemporaryDir elsewhere;
};

} // namespace kvelto::e2e
