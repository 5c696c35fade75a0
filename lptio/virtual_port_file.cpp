#include "lptio/virtual_port_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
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

// Closes the descriptor on every way out of Open that does not keep it.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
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

std::unique_ptr<VirtualPortFile> VirtualPortFile::Open(
    const std::string &path, std::string &error, TNameCheckClock clock)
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
    auto file = std::unique_ptr<VirtualPortFile>(new VirtualPortFile(path, closer.Release()));
    file->FDevice = st.st_dev;
    file->FInode = st.st_ino;
    file->FClock = clock ? std::move(clock) : TNameCheckClock(&std::chrono::steady_clock::now);
    file->FNameChecked = file->FClock();
    return file;
}

VirtualPortFile::VirtualPortFile(std::string path, int fd)
    : FPath(std::move(path))
    , FFd(fd)
{
}

VirtualPortFile::~VirtualPortFile()
{
    if (FFd >= 0)
        ::close(FFd);
}

void VirtualPortFile::FollowName(std::chrono::steady_clock::time_point now) const
{
    // A look-up of the name costs more than the rest of a tick, so it is
    // made only now and then; reads and writes in between go through the
    // descriptor, one call each.
    if (now - FNameChecked < NAME_CHECK_INTERVAL)
        return;
    FNameChecked = now;
    struct stat named = {};
    const bool there = ::stat(FPath.c_str(), &named) == 0;
    if (there && FFd >= 0 && named.st_dev == FDevice && named.st_ino == FInode)
        return;
    // Removed, replaced or renamed away: the port is whatever regular file
    // the name holds now, if any.
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    if (!there || !S_ISREG(named.st_mode))
        return;
    const int fd = ::open(FPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat opened = {};
    if (fd < 0)
        return;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return;
    }
    FFd = fd;
    FDevice = opened.st_dev;
    FInode = opened.st_ino;
}

bool VirtualPortFile::Load(Image &image, std::chrono::steady_clock::time_point &at) const
{
    at = FClock();
    FollowName(at);
    if (FFd < 0)
        return false;
    // One byte more than the image tells a grown file from a whole one.
    std::uint8_t bytes[PORT_IMAGE_SIZE + 1];
    ssize_t n;
    do
        n = ::pread(FFd, bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(PORT_IMAGE_SIZE))
        return false;
    std::memcpy(image.data(), bytes, PORT_IMAGE_SIZE);
    return true;
}

bool VirtualPortFile::Load(Image &image) const
{
    std::chrono::steady_clock::time_point at;
    return Load(image, at);
}

bool VirtualPortFile::Usable() const
{
    Image image;
    return Load(image);
}

VirtualPortFile::Image VirtualPortFile::Snapshot() const
{
    Image image;
    if (!Load(image)) {
        image.fill(0xFF);
        for (int k = 1; k <= 3; ++k)
            PortImage(image.data()).SetFlags(k, 0);
    }
    return image;
}

template <typename Look> std::uint8_t VirtualPortFile::Peek(Look look) const
{
    Image image = Snapshot();
    return look(PortImage(image.data()));
}

template <typename Change> void VirtualPortFile::Store(const Image &before, Change change)
{
    Image after = before;
    PortImage ports(after.data());
    change(ports);
    // Single bytes, and only those that changed: another program's write to
    // any other byte since the read stays.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i])
            continue;
        ssize_t n;
        do
            n = ::pwrite(FFd, &after[i], 1, static_cast<off_t>(i));
        while (n < 0 && errno == EINTR);
    }
}

template <typename Change> bool VirtualPortFile::Update(Change change)
{
    Image before;
    if (!Load(before))
        return false;
    Store(before, change);
    return true;
}

std::uint8_t VirtualPortFile::Read(std::uint8_t address) const
{
    return Peek([&](const PortImage &ports) { return ports.Read(address); });
}

void VirtualPortFile::Write(std::uint8_t address, std::uint8_t value)
{
    Update([&](PortImage &ports) { ports.Write(address, value); });
}

std::uint8_t VirtualPortFile::In(std::uint16_t ioAddress) const
{
    return Peek([&](const PortImage &ports) { return ports.In(ioAddress); });
}

void VirtualPortFile::Out(std::uint16_t ioAddress, std::uint8_t value)
{
    Update([&](PortImage &ports) { ports.Out(ioAddress, value); });
}

bool VirtualPortFile::Serve(std::uint32_t code, TPortPair *pairs, std::size_t count, std::uint32_t &error)
{
    // A held image serves one write, and only while it is fresh; anything
    // else reads the file.
    const bool holding = std::exchange(FHolding, false);
    Image before;
    std::chrono::steady_clock::time_point at;
    if (code == IOCTL_WRITE_PORTS && holding && FClock() - FHeldAt <= HELD_IMAGE_SPAN)
        before = FHeld;
    else if (!Load(before, at)) {
        error = EIO;
        return false;
    } else if (code == IOCTL_READ_PORTS) {
        FHeld = before;
        FHeldAt = at;
        FHolding = true;
    }
    bool served = false;
    Store(before, [&](PortImage &ports) { served = ports.Serve(code, pairs, count, error); });
    return served;
}

std::uint8_t VirtualPortFile::Inputs(int k) const
{
    return Peek([&](const PortImage &ports) { return ports.Inputs(k); });
}
void VirtualPortFile::SetInputs(int k, std::uint8_t lines)
{
    Update([&](PortImage &ports) { ports.SetInputs(k, lines); });
}
std::uint8_t VirtualPortFile::Latch(int k) const
{
    return Peek([&](const PortImage &ports) { return ports.Latch(k); });
}
std::uint8_t VirtualPortFile::Status(int k) const
{
    return Peek([&](const PortImage &ports) { return ports.Status(k); });
}
void VirtualPortFile::SetStatus(int k, std::uint8_t value)
{
    Update([&](PortImage &ports) { ports.SetStatus(k, value); });
}
std::uint8_t VirtualPortFile::Control(int k) const
{
    return Peek([&](const PortImage &ports) { return ports.Control(k); });
}
std::uint8_t VirtualPortFile::Flags(int k) const
{
    return Peek([&](const PortImage &ports) { return ports.Flags(k); });
}
void VirtualPortFile::SetFlags(int k, std::uint8_t flags)
{
    Update([&](PortImage &ports) { ports.SetFlags(k, flags); });
}

} // namespace lptio
