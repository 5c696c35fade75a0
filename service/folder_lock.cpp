#include "service/folder_lock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kvelto::service
{

namespace
{

int lockFolder(int fd, int how)
{
    int result = 0;
    while ((result = ::flock(fd, how | LOCK_NB)) != 0 && errno == EINTR) { }
    return result;
}

// A --set holds the folder for the few milliseconds of one small write.
constexpr auto SettingsWriteAtMost = std::chrono::seconds(5);

} // namespace

FolderLock::FolderLock(const std::string &folder, Kind kind)
{
    // Close-on-exec: a program started from here must not keep the lock.
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        reason_ = std::strerror(errno);
        return;
    }
    int err = 0;
    if (kind == Kind::Settings) {
        held_ = lockFolder(fd_, LOCK_SH) == 0;
        err = errno;
    } else {
        const auto deadline = std::chrono::steady_clock::now() + SettingsWriteAtMost;
        // Held exclusively by another program: refused at once. Held shared,
        // it is a --set (or a few): they are waited out, never for ever.
        for (;;) {
            held_ = lockFolder(fd_, LOCK_EX) == 0;
            err = errno;
            if (held_ || err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                break;
            const int probe = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool settingsOnly = probe >= 0 && lockFolder(probe, LOCK_SH) == 0;
            if (probe >= 0)
                ::close(probe);
            if (!settingsOnly)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (held_)
        return;
    busy_ = err == EWOULDBLOCK;
    reason_ = std::strerror(err);
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace kvelto::service
