#include "common/atomic_file.h"

#include <algorithm>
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

std::string folderOf(const std::string &path)
{
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

FileResult syncFolderOf(const std::string &path)
{
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

int removeLeftovers(const std::string &path)
{
    const std::string prefix = std::filesystem::path(path).filename().string() + ".";
    const auto isNameChar
        = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    int removed = 0;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folderOf(path), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(), isNameChar))
            continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError))
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace kvelto
