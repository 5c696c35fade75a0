#include "lptio/linux_system.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lptio
{

int PpdevCalls::Open(const char *path, int flags)
{
    return ::open(path, flags);
}

int PpdevCalls::Close(int fd)
{
    return ::close(fd);
}

int PpdevCalls::Ioctl(int fd, unsigned long request, void *arg)
{
    return ::ioctl(fd, request, arg);
}

namespace
{

// Port number (1 to 3) of a base I/O address, 0 for any other.
int PortOfBase(unsigned long base)
{
    switch (base) {
    case LPT1_BASE: return 1;
    case LPT2_BASE: return 2;
    case LPT3_BASE: return 3;
    default: return 0;
    }
}

// The kernel writes the base address first, in decimal; 0 when unreadable.
unsigned long ReadBaseAddress(const std::string &file)
{
    std::ifstream in(file);
    std::string text;
    if (!(in >> text))
        return 0;
    char *end = nullptr;
    const unsigned long base = std::strtoul(text.c_str(), &end, 0);
    return end != text.c_str() ? base : 0;
}

// /dev/parportN entries by N, so the lowest number wins a shared base.
std::map<int, std::string> ParportDevices(const std::string &devFolder)
{
    std::map<int, std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(devFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 7 || name.compare(0, 7, "parport") != 0)
            continue;
        const std::string digits = name.substr(7);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 4)
            continue;
        found.emplace(std::stoi(digits), name);
    }
    return found;
}

} // namespace

LinuxSystem::LinuxSystem(std::string root, std::unique_ptr<PpdevCalls> calls)
    : FRoot(std::move(root))
    , FCalls(std::move(calls))
{
}

LinuxSystem::~LinuxSystem()
{
    ReleaseAll();
}

bool LinuxSystem::Call(int fd, unsigned long request, void *arg)
{
    if (FCalls->Ioctl(fd, request, arg) == 0)
        return true;
    FLastError = static_cast<std::uint32_t>(errno ? errno : EIO);
    return false;
}

THandle LinuxSystem::OpenDevice(const char *)
{
    if (FOpen)
        return DEVICE_HANDLE;
    FLastError = ENODEV; // stays when no standard port has a device
    for (const auto &[n, name] : ParportDevices(FRoot + "/dev")) {
        const int k = PortOfBase(ReadBaseAddress(FRoot + "/proc/sys/dev/parport/" + name + "/base-addr"));
        if (k != 0 && FPorts[k - 1].fd < 0)
            Attach(k, FRoot + "/dev/" + name);
    }
    for (const Port &port : FPorts)
        FOpen = FOpen || port.fd >= 0;
    if (!FOpen)
        return INVALID_HANDLE;
    FLastError = 0;
    return DEVICE_HANDLE;
}

void LinuxSystem::Attach(int k, const std::string &devicePath)
{
    const int fd = FCalls->Open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        FLastError = static_cast<std::uint32_t>(errno);
        return;
    }
    if (!Call(fd, PPCLAIM, nullptr)) {
        FCalls->Close(fd);
        return;
    }
    Port &port = FPorts[k - 1];
    port.fd = fd;
    unsigned int modes = 0;
    port.canTristate = Call(fd, PPGETMODES, &modes) && (modes & PARPORT_MODE_TRISTATE);
    // The direction cannot be read back; start from a known one.
    int forward = 0;
    if (port.canTristate)
        Call(fd, PPDATADIR, &forward);
    port.input = false;
}

void LinuxSystem::CloseDevice(THandle device)
{
    if (device == DEVICE_HANDLE)
        ReleaseAll();
}

void LinuxSystem::ReleaseAll()
{
    for (Port &port : FPorts) {
        if (port.fd < 0)
            continue;
        FCalls->Ioctl(port.fd, PPRELEASE, nullptr);
        FCalls->Close(port.fd);
        port = Port{};
    }
    FOpen = false;
}

bool LinuxSystem::DeviceControl(
    THandle device, std::uint32_t code, TPortPair *pairs, std::uint32_t bytes, std::uint32_t &returned)
{
    returned = 0;
    if (device != DEVICE_HANDLE || !FOpen) {
        FLastError = EBADF;
        return false;
    }
    if (code != IOCTL_READ_PORTS && code != IOCTL_WRITE_PORTS) {
        FLastError = EINVAL;
        return false;
    }
    const std::uint32_t count = bytes / sizeof(TPortPair);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!Serve(code, pairs[i]))
            return false;
    returned = bytes;
    return true;
}

bool LinuxSystem::Serve(std::uint32_t code, TPortPair &pair)
{
    const int k = PortNumber(pair.Address);
    if (k < 1 || k > 3 || FPorts[k - 1].fd < 0) {
        FLastError = ENODEV;
        return false;
    }
    Port &port = FPorts[k - 1];
    const bool read = code == IOCTL_READ_PORTS;
    unsigned char value = pair.Value;

    switch (pair.Address & 0x07) {
    case REG_DATA:
        if (!Call(port.fd, read ? PPRDATA : PPWDATA, &value))
            return false;
        break;
    case REG_STATUS:
        // The lines are inputs: a write changes nothing, as on the hardware.
        if (read && !Call(port.fd, PPRSTATUS, &value))
            return false;
        break;
    case REG_CONTROL:
        if (read) {
            if (!Call(port.fd, PPRCONTROL, &value))
                return false;
            value = static_cast<unsigned char>((value & ~CTRL_BIDIR) | (port.input ? CTRL_BIDIR : 0));
        } else {
            unsigned char lines = value & ~CTRL_BIDIR;
            if (!Call(port.fd, PPWCONTROL, &lines))
                return false;
            if (port.canTristate) {
                int input = (value & CTRL_BIDIR) ? 1 : 0;
                if (!Call(port.fd, PPDATADIR, &input))
                    return false;
                port.input = input != 0;
            }
        }
        break;
    default: // no access to the extended registers
        FLastError = EINVAL;
        return false;
    }
    if (read)
        pair.Value = value;
    return true;
}

std::unique_ptr<TLptSystem> MakePlatformSystem()
{
    return std::make_unique<LinuxSystem>();
}

} // namespace lptio
