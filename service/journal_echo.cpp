#include "service/journal_echo.h"

#include "service/journal_priority.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvelto::service
{

namespace
{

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

JournalEcho &standardErrorEcho()
{
    static JournalEcho *const echo = new JournalEcho(STDERR_FILENO);
    return *echo;
}

void JournalEcho::echo(const QString &line)
{
    const QString text = withoutStamp(line);
    tell(journalPriority(text), text);
}

void JournalEcho::tell(int priority, const QString &text)
{
    const QByteArray line = journalLine(priority, text);
    const std::lock_guard<std::mutex> hold(mutex_);
    QByteArray told; // what is owed from before: the end of a torn line, how many missed
    if (torn_)
        told += '\n';
    if (dropped_ > 0)
        told += journalLine(JournalTrouble,
            QStringLiteral("kvelto: %1 event-log lines were not written here (the journal was busy); "
                           "Kvelto.log has them")
                .arg(dropped_));
    const QByteArray bytes = told + line;
    const qsizetype went = put(bytes);
    if (went > 0)
        torn_ = went < bytes.size();
    if (went == bytes.size())
        dropped_ = 0;
    else if (went >= told.size())
        dropped_ = 1; // this line alone: the count before it went
    else
        ++dropped_;
}

qsizetype JournalEcho::put(const QByteArray &bytes)
{
    // One try: what the reader has no room for now is left out, the rest of
    // a line included; waiting for room would be waiting on the tick.
    for (bool socket = true;;) {
        // The journal's stream socket: never wait for it; anything else
        // standard error may be does not wait either (neverWaitOnStandardError).
        const ssize_t n = socket
            ? ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL)
            : ::write(fd_, bytes.constData(), size_t(bytes.size()));
        if (n < 0 && errno == ENOTSOCK && socket) {
            socket = false; // a terminal, a file or a pipe of whoever started it
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? 0 : qsizetype(n);
    }
}

} // namespace kvelto::service
