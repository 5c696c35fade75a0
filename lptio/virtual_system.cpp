// The system behind `--virtual-port FILE`: the device always opens and every
// request is served on the port file.

#include "lptio/device_only_system.h"
#include "lptio/virtual_port_file.h"

#include <cerrno>

namespace lptio
{

namespace
{

class VirtualSystem final : public DeviceOnlySystem
{
public:
    explicit VirtualSystem(std::unique_ptr<VirtualPortFile> file)
        : FFile(std::move(file))
    {
    }

    THandle OpenDevice(const char *) override { return DEVICE_HANDLE; }

    void CloseDevice(THandle) override { }

    bool DeviceControl(THandle device, std::uint32_t code, TPortPair *pairs, std::uint32_t bytes,
        std::uint32_t &returned) override
    {
        returned = 0;
        if (device != DEVICE_HANDLE) {
            FLastError = EBADF;
            return false;
        }
        if (!FFile->Serve(code, pairs, bytes / sizeof(TPortPair), FLastError))
            return false;
        returned = bytes;
        return true;
    }

private:
    std::unique_ptr<VirtualPortFile> FFile;
};

} // namespace

std::unique_ptr<TLptSystem> MakeVirtualSystem(const std::string &path, std::string &error)
{
    auto file = VirtualPortFile::Open(path, error);
    if (!file)
        return nullptr;
    return std::make_unique<VirtualSystem>(std::move(file));
}

} // namespace lptio
