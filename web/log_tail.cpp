#include "web/log_tail.h"

#include "common/bounded_read.h"
#include "common/codepage.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvelto::web
{

namespace
{

// Enough for the lines a page shows: log lines are short.
constexpr off_t TailBytes = 32 * 1024;

} // namespace

QStringList logTail(const QString &path, int count)
{
    struct stat st = {};
    const int fd = openRegularFile(QFile::encodeName(path).toStdString(), O_RDONLY, &st);
    if (fd < 0)
        return {};
    QByteArray bytes;
    {
        const off_t from = st.st_size > TailBytes ? st.st_size - TailBytes : 0;
        bytes.resize(qsizetype(st.st_size - from));
        const ssize_t got = ::pread(fd, bytes.data(), size_t(bytes.size()), from);
        bytes.resize(got > 0 ? qsizetype(got) : 0);
        if (from > 0) // the first line read is likely cut
            bytes = bytes.mid(bytes.indexOf('\n') + 1);
    }
    ::close(fd);
    // A line still being written is left for the live feed.
    if (!bytes.endsWith('\n'))
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    QStringList lines;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty())
            lines << fromCp1251(text);
    }
    return lines.mid(qMax(qsizetype(0), lines.size() - count));
}

} // namespace kvelto::web
