#pragma once
// The ports on Linux, through the kernel's ppdev. "Opening the device" opens
// and claims every /dev/parportN whose base address (from
// /proc/sys/dev/parport/parportN/base-addr) is one of the three standard
// ones, and the register requests become ppdev ioctls. ppdev has no control
// bit 5: the direction goes through PPDATADIR and is reported back from
// memory, and stays "output" on a port that cannot tristate its data lines.

#include "lptio/device_only_system.h"

#include <array>
#include <memory>
#include <string>

namespace lptio
{

// The three calls that reach ppdev; tests replace them.
class PpdevCalls
{
public:
    PpdevCalls() = default;
    PpdevCalls(const PpdevCalls &) = delete;
    PpdevCalls &operator=(const PpdevCalls &) = delete;
    virtual ~PpdevCalls() = default;

    // As open(2), close(2) and ioctl(2): -1 and errno on failure.
    virtual int Open(const char *path, int flags);
    virtual int Close(int fd);
    virtual int Ioctl(int fd, unsigned long request, void *arg);
};

class LinuxSystem final : public DeviceOnlySystem
{
public:
    // root is put before /dev and /proc (empty for the real ones).
    explicit LinuxSystem(
        std::string root = {}, std::unique_ptr<PpdevCalls> calls = std::make_unique<PpdevCalls>());
    ~LinuxSystem() override;

    // Succeeds when at least one port opened and was claimed; otherwise the
    // last-error code is the errno of the last attempt.
    THandle OpenDevice(const char *name) override;
    void CloseDevice(THandle device) override;
    bool DeviceControl(THandle device, std::uint32_t code, TPortPair *pairs, std::uint32_t bytes,
        std::uint32_t &returned) override;

private:
    struct Port {
        int fd = -1;
        bool canTristate = false;
        bool input = false; // last direction set
    };

    void Attach(int k, const std::string &devicePath);
    void ReleaseAll();
    bool Serve(std::uint32_t code, TPortPair &pair);
    bool Call(int fd, unsigned long request, void *arg);

    std::string FRoot;
    std::unique_ptr<PpdevCalls> FCalls;
    std::array<Port, 3> FPorts{};
    bool FOpen = false;
};

} // namespace lptio
