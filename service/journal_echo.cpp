#include "service/journal_echo.h"

#include "service/journal_priority.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvelto::service
{

namespace
{

// How long the rest of a line that went out in part may wait for room.
constexpr int kRestOfLineMs = 50;

QString withoutStamp(const QString &line)
{
    const qsizetype dash = line.indexOf(QLatin1String(" - "));
    return dash < 0 ? line : line.mid(dash + 3);
}

QByteArray journalLine(int priority, const QString &text)
{
    return '<' + QByteArray::number(priority) + '>' + text.toUtf8() + '\n';
}

} // namespace

void neverWaitOnStandardError()
{
    // A reader gone is a write that fails, as the journal's socket is.
    std::signal(SIGPIPE, SIG_IGN);
    struct stat st = {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return;
    if (S_ISSOCK(st.st_mode)) {
        const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
        if (flags >= 0)
            ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
        return;
    }
    // A file never waits. A pipe or a terminal is shared with whoever
    // started the program: opened anew, it does not wait for this process
    // alone. A pipe nobody reads any more cannot be opened, and fails every
    // write at once as it is.
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return;
    const int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

void JournalEcho::attach(AlarmPanel &panel)
{
    QObject::connect(
        &panel, &AlarmPanel::eventLogged, &panel, [this](const QString &line, quint32) { echo(line); });
}

void JournalEcho::echo(const QString &line)
{
    const QString text = withoutStamp(line);
    QByteArray bytes = journalLine(journalPriority(text), text);
    if (dropped_ > 0)
        bytes.prepend(journalLine(JournalTrouble,
            QStringLiteral("kvelto: %1 event-log lines were not written here (the journal was busy); "
                           "Kvelto.log has them")
                .arg(dropped_)));
    if (torn_)
        bytes.prepend('\n');
    const int droppedBefore = dropped_;
    dropped_ = 0;
    torn_ = false;
    if (!put(bytes))
        dropped_ = droppedBefore + 1;
}

bool JournalEcho::put(const QByteArray &bytes)
{
    qsizetype done = 0;
    bool socket = true;
    while (done < bytes.size()) {
        const char *rest = bytes.constData() + done;
        const size_t left = size_t(bytes.size() - done);
        // The journal's stream socket: never wait for it; anything else
        // standard error may be does not wait either (neverWaitOnStandardError).
        ssize_t n = socket ? ::send(fd_, rest, left, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd_, rest, left);
        if (n < 0 && errno == ENOTSOCK) {
            socket = false; // a terminal, a file or a pipe of whoever started it
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && done > 0) {
            pollfd room{fd_, POLLOUT, 0};
            if (::poll(&room, 1, kRestOfLineMs) == 1)
                continue;
        }
        if (n <= 0) {
            torn_ = done > 0;
            return done > 0;
        }
        done += n;
    }
    return true;
}

} // namespace kvelto::service
