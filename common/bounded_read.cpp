#include "common/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kvelto
{

std::string openFailure(int error, mode_t mode)
{
    if (error == EINVAL && mode != 0 && !S_ISREG(mode)) {
        if (S_ISFIFO(mode))
            return "not a regular file but a FIFO";
        if (S_ISCHR(mode) || S_ISBLK(mode))
            return "not a regular file but a device";
        if (S_ISDIR(mode))
            return "not a regular file but a folder";
        return "not a regular file";
    }
    return std::error_code(error, std::generic_category()).message();
}

std::string BoundedRead::reason() const
{
    return openFailure(status == Status::NotRegular ? EINVAL : error, mode);
}

int openRegularFile(const std::string &path, int flags, struct stat *st, mode_t createMode)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
    if (fd < 0) {
        // A FIFO without a reader refuses a writer (ENXIO): say what it is.
        const int err = errno;
        errno = err == ENXIO && ::stat(path.c_str(), st) == 0 && !S_ISREG(st->st_mode) ? EINVAL : err;
        return -1;
    }
    if (::fstat(fd, st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

BoundedRead readBounded(const std::string &path, std::size_t cap)
{
    BoundedRead result;
    struct stat st = {};
    const int fd = openRegularFile(path, O_RDONLY, &st);
    if (fd < 0) {
        result.error = errno;
        result.mode = st.st_mode;
        if (result.error == ENOENT)
            result.status = BoundedRead::Status::Missing;
        else if (result.error == EINVAL && st.st_mode != 0 && !S_ISREG(st.st_mode))
            result.status = BoundedRead::Status::NotRegular;
        else
            result.status = BoundedRead::Status::Failed;
        return result;
    }
    result.mode = st.st_mode;
    // One byte past the limit tells whether there is more; the size the
    // file had when opened is only a first guess of how much room is needed.
    const std::size_t want = cap + 1;
    const auto guess = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
    result.bytes.resize(std::min(want, guess > 0 ? guess + 1 : std::size_t(4096)));
    std::size_t done = 0;
    for (;;) {
        if (done == result.bytes.size()) {
            if (done >= want)
                break;
            result.bytes.resize(std::min(want, done * 2));
        }
        const ssize_t n = ::read(fd, result.bytes.data() + done, result.bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            result.status = BoundedRead::Status::Failed;
            result.bytes.clear();
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    result.bytes.resize(std::min(done, cap));
    result.whole = done <= cap;
    result.status = BoundedRead::Status::Read;
    return result;
}

} // namespace kvelto
