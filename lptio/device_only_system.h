#pragma once
// Base of the systems that reach the ports only through a device of their
// own: they count as the NT family (no processor port I/O for user
// programs), have no service library to load, and keep the last-error code
// themselves. Subclasses supply the device.

#include "lptio/lpt_system.h"

namespace lptio
{

class DeviceOnlySystem : public TLptSystem
{
public:
    std::uint32_t PlatformId() override;
    void SetLastErrorCode(std::uint32_t code) override;
    std::uint32_t LastErrorCode() override;

    TModule OpenLibrary(const char *name) override;
    TProc LibrarySymbol(TModule library, const char *name) override;
    void CloseLibrary(TModule library) override;

    TScHandle ScOpenManager(TProc entry, std::uint32_t access) override;
    TScHandle ScCreateService(TProc entry, TScHandle manager, const char *name, const char *displayName,
        std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
        const char *imagePath) override;
    TScHandle ScOpenService(TProc entry, TScHandle manager, const char *name, std::uint32_t access) override;
    bool ScStartService(TProc entry, TScHandle service, std::uint32_t argc, const char **argv) override;
    bool ScDeleteService(TProc entry, TScHandle service) override;
    bool ScCloseHandle(TProc entry, TScHandle handle) override;

    std::uint8_t PortInByte(std::uint16_t address) override;
    void PortOutByte(std::uint16_t address, std::uint8_t value) override;

    std::string ProgramFolder() override;

protected:
    // The one device handle these systems hand out.
    static constexpr THandle DEVICE_HANDLE = 1;

    std::uint32_t FLastError = 0;
};

} // namespace lptio
