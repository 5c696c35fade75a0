#include "virtual_port_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lptio
{

namespace
{

std::string Refusal(const std::string &path, const std::string &reason)
{
    return "virtual port file \"" + path + "\": " + reason;
}

// Closes the descriptor on every way out of Open; the mapping outlives it.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Creates the file with its formatted contents. Another program creating it
// at the same moment wins; the file is then simply opened.
int CreateFormatted(const std::string &path, std::string &reason)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        reason = std::strerror(errno);
        return -1;
    }
    std::uint8_t image[PORT_IMAGE_SIZE];
    PortImage::Format(image);
    errno = 0;
    if (::pwrite(fd, image, sizeof image, 0) != static_cast<ssize_t>(sizeof image)) {
        // A short file would be refused ever after; better no file at all.
        reason = errno ? std::strerror(errno) : "short write";
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<VirtualPortFile> VirtualPortFile::Open(const std::string &path, std::string &error)
{
    std::string reason;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = CreateFormatted(path, reason);
    if (fd < 0) {
        error = Refusal(path, reason.empty() ? std::strerror(errno) : reason);
        return nullptr;
    }
    FdCloser closer{fd};

    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        error = Refusal(path, std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = Refusal(path, "not a regular file");
        return nullptr;
    }
    if (st.st_size != static_cast<off_t>(PORT_IMAGE_SIZE)) {
        error = Refusal(path,
            "size is " + std::to_string(st.st_size) + " bytes, expected " + std::to_string(PORT_IMAGE_SIZE));
        return nullptr;
    }
    void *mapping = ::mmap(nullptr, PORT_IMAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        error = Refusal(path, std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<VirtualPortFile>(new VirtualPortFile(path, static_cast<std::uint8_t *>(mapping)));
}

VirtualPortFile::VirtualPortFile(std::string path, std::uint8_t *mapping)
    : PortImage(mapping)
    , FPath(std::move(path))
    , FMapping(mapping)
{
}

VirtualPortFile::~VirtualPortFile()
{
    ::munmap(FMapping, PORT_IMAGE_SIZE);
}

} // namespace lptio
