#include "lptio/device_only_system.h"

#include <cerrno>

namespace lptio
{

std::uint32_t DeviceOnlySystem::PlatformId()
{
    return PLATFORM_WIN32_NT;
}

void DeviceOnlySystem::SetLastErrorCode(std::uint32_t code)
{
    FLastError = code;
}

std::uint32_t DeviceOnlySystem::LastErrorCode()
{
    return FLastError;
}

TModule DeviceOnlySystem::OpenLibrary(const char *)
{
    FLastError = ENOENT;
    return 0;
}

TProc DeviceOnlySystem::LibrarySymbol(TModule, const char *)
{
    return nullptr;
}

void DeviceOnlySystem::CloseLibrary(TModule)
{
}

// Without a library there are no entry points to call these through; they
// only answer for completeness.
TScHandle DeviceOnlySystem::ScOpenManager(TProc, std::uint32_t)
{
    FLastError = ENOSYS;
    return 0;
}

TScHandle DeviceOnlySystem::ScCreateService(TProc, TScHandle, const char *, const char *, std::uint32_t,
    std::uint32_t, std::uint32_t, std::uint32_t, const char *)
{
    FLastError = ENOSYS;
    return 0;
}

TScHandle DeviceOnlySystem::ScOpenService(TProc, TScHandle, const char *, std::uint32_t)
{
    FLastError = ENOSYS;
    return 0;
}

bool DeviceOnlySystem::ScStartService(TProc, TScHandle, std::uint32_t, const char **)
{
    FLastError = ENOSYS;
    return false;
}

bool DeviceOnlySystem::ScDeleteService(TProc, TScHandle)
{
    FLastError = ENOSYS;
    return false;
}

bool DeviceOnlySystem::ScCloseHandle(TProc, TScHandle)
{
    return false;
}

std::uint8_t DeviceOnlySystem::PortInByte(std::uint16_t)
{
    return 0xFF;
}

void DeviceOnlySystem::PortOutByte(std::uint16_t, std::uint8_t)
{
}

std::string DeviceOnlySystem::ProgramFolder()
{
    return {};
}

} // namespace lptio
