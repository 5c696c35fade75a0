#include "atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kvelto
{

namespace
{

FileResult failure(int err)
{
    return {false, std::error_code(err, std::generic_category()).message()};
}

bool writeFully(int fd, std::string_view bytes, int &err)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

FileResult syncFolderOf(const std::string &path)
{
    const auto parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0 && err != EINVAL)
        return failure(err);
    return {true, {}};
}

FileResult replaceFile(const std::string &path, std::string_view bytes, mode_t mode)
{
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string_view(".XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(errno);

    int err = 0;
    bool written = ::fchmod(fd, mode) == 0 || ((err = errno), false);
    written = written && writeFully(fd, bytes, err);
    written = written && (::fsync(fd) == 0 || ((err = errno), false));
    if (::close(fd) != 0 && written) {
        err = errno;
        written = false;
    }
    if (!written || ::rename(name.data(), path.c_str()) != 0) {
        if (written)
            err = errno;
        ::unlink(name.data());
        return failure(err);
    }
    return syncFolderOf(path);
}

} // namespace kvelto
