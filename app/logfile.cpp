#include "app/logfile.h"

#include "common/bounded_read.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvelto
{

namespace
{

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool appendLine(const QString &path, const QByteArray &bytes, QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    // A FIFO without a reader would block the write for ever, a device take
    // the lines away: the log is a regular file or no log.
    struct stat before = {};
    const int fd = openRegularFile(name.toStdString(), O_WRONLY | O_APPEND | O_CREAT, &before);
    if (fd < 0) {
        *reason = QString::fromStdString(openFailure(errno, before.st_mode));
        return false;
    }

    const QByteArray line = bytes + "\r\n";
    qsizetype done = 0;
    int error = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += n;
    }
    if (error != 0 && done > 0) {
        // Leave no half line behind for the next line to run into.
        [[maybe_unused]] int ignored = ::ftruncate(fd, before.st_size);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        *reason = systemReason(error);
        return false;
    }
    return true;
}

} // namespace kvelto
