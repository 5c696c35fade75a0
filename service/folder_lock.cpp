#include "service/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kvelto::service
{

FolderLock::FolderLock(const std::string &folder, Kind kind)
{
    // Close-on-exec: a program started from here must not keep the lock.
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        reason_ = std::strerror(errno);
        return;
    }
    // A program starting waits out a --set under way; --set never waits.
    const int how = kind == Kind::Shared ? LOCK_SH : LOCK_EX | LOCK_NB;
    int result = 0;
    while ((result = ::flock(fd_, how)) != 0 && errno == EINTR) { }
    if (result == 0) {
        held_ = true;
        return;
    }
    busy_ = errno == EWOULDBLOCK;
    reason_ = std::strerror(errno);
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace kvelto::service
