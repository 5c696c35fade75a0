#pragma once
// The operating-system calls the port connection makes, and nothing more.
// One implementation per platform and a file-backed virtual port (the tests
// add a scripted one); the connection never reaches the system any other way.

#include "lptio/lpt_defs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lptio
{

// Fixed access rights and service parameters the connection passes on.
inline constexpr std::uint32_t SC_MANAGER_ALL_ACCESS_RIGHTS = 0xF003F;
inline constexpr std::uint32_t SERVICE_ALL_ACCESS_RIGHTS = 0xF01FF;
inline constexpr std::uint32_t SERVICE_TYPE_KERNEL_DRIVER = 1;
inline constexpr std::uint32_t SERVICE_START_DEMAND = 3;
inline constexpr std::uint32_t SERVICE_ERROR_CONTROL_NORMAL = 1;
inline constexpr std::uint32_t PLATFORM_WIN32_NT = 2;

class TLptSystem
{
public:
    TLptSystem() = default;
    TLptSystem(const TLptSystem &) = delete;
    TLptSystem &operator=(const TLptSystem &) = delete;
    virtual ~TLptSystem() = default;

    // Platform identifier of the version query: 2 on the NT family, where
    // user programs may not do port I/O; 1 on the 9x family.
    virtual std::uint32_t PlatformId() = 0;

    // The calling thread's last-error code.
    virtual void SetLastErrorCode(std::uint32_t code) = 0;
    virtual std::uint32_t LastErrorCode() = 0;

    // Opens the driver's device for reading and writing, shared, existing
    // only; INVALID_HANDLE and a last-error code on failure.
    virtual THandle OpenDevice(const char *name) = 0;
    virtual void CloseDevice(THandle device) = 0;
    // One synchronous request; pairs is both input and output buffer.
    // Failure leaves a non-zero last-error code.
    virtual bool DeviceControl(
        THandle device, std::uint32_t code, TPortPair *pairs, std::uint32_t bytes, std::uint32_t &returned)
        = 0;

    // The service-control library; 0 or nullptr when missing.
    virtual TModule OpenLibrary(const char *name) = 0;
    virtual TProc LibrarySymbol(TModule library, const char *name) = 0;
    virtual void CloseLibrary(TModule library) = 0;

    // Service-manager calls, made through the entry points resolved above.
    // Handles are 0 on failure.
    virtual TScHandle ScOpenManager(TProc entry, std::uint32_t access) = 0;
    virtual TScHandle ScCreateService(TProc entry, TScHandle manager, const char *name,
        const char *displayName, std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType,
        std::uint32_t errorControl, const char *imagePath)
        = 0;
    virtual TScHandle ScOpenService(TProc entry, TScHandle manager, const char *name, std::uint32_t access)
        = 0;
    virtual bool ScStartService(TProc entry, TScHandle service, std::uint32_t argc, const char **argv) = 0;
    virtual bool ScDeleteService(TProc entry, TScHandle service) = 0;
    virtual bool ScCloseHandle(TProc entry, TScHandle handle) = 0;

    // Processor byte input and output; only the 9x family allows them.
    virtual std::uint8_t PortInByte(std::uint16_t address) = 0;
    virtual void PortOutByte(std::uint16_t address, std::uint8_t value) = 0;

    // Folder of the running program with its trailing separator; the driver
    // file is expected there.
    virtual std::string ProgramFolder() = 0;
};

// The real system: Win32 on Windows, ppdev on Linux.
std::unique_ptr<TLptSystem> MakePlatformSystem();

// A system whose ports live in the file at path (created when missing).
// nullptr with a message naming the file and the reason when refused.
std::unique_ptr<TLptSystem> MakeVirtualSystem(const std::string &path, std::string &error);

} // namespace lptio
