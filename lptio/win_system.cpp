// The real Win32 calls behind the port connection.

#include "lptio/lpt_system.h"

#include <windows.h>

namespace lptio
{

namespace
{

using OpenSCManagerFn = SC_HANDLE(WINAPI *)(LPCSTR, LPCSTR, DWORD);
using CreateServiceFn = SC_HANDLE(WINAPI *)(
    SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR, LPCSTR, LPCSTR);
using OpenServiceFn = SC_HANDLE(WINAPI *)(SC_HANDLE, LPCSTR, DWORD);
using StartServiceFn = BOOL(WINAPI *)(SC_HANDLE, DWORD, LPCSTR *);
using ServiceHandleFn = BOOL(WINAPI *)(SC_HANDLE); // DeleteService, CloseServiceHandle

template <typename Fn> Fn Entry(TProc entry)
{
    return reinterpret_cast<Fn>(entry);
}

SC_HANDLE Sc(TScHandle handle)
{
    return reinterpret_cast<SC_HANDLE>(handle);
}

TScHandle Sc(SC_HANDLE handle)
{
    return reinterpret_cast<TScHandle>(handle);
}

class WinSystem final : public TLptSystem
{
public:
    std::uint32_t PlatformId() override
    {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        static_assert(sizeof info == 148);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!GetVersionExA(&info))
            return 0;
#pragma GCC diagnostic pop
        return info.dwPlatformId;
    }

    void SetLastErrorCode(std::uint32_t code) override
    {
        SetLastError(code);
    }

    std::uint32_t LastErrorCode() override
    {
        return GetLastError();
    }

    THandle OpenDevice(const char *name) override
    {
        const HANDLE device = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return reinterpret_cast<THandle>(device);
    }

    void CloseDevice(THandle device) override
    {
        CloseHandle(reinterpret_cast<HANDLE>(device));
    }

    bool DeviceControl(THandle device, std::uint32_t code, TPortPair *pairs, std::uint32_t bytes,
        std::uint32_t &returned) override
    {
        DWORD got = 0;
        const BOOL ok = DeviceIoControl(
            reinterpret_cast<HANDLE>(device), code, pairs, bytes, pairs, bytes, &got, nullptr);
        returned = got;
        return ok != FALSE;
    }

    TModule OpenLibrary(const char *name) override
    {
        return reinterpret_cast<TModule>(LoadLibraryA(name));
    }

    TProc LibrarySymbol(TModule library, const char *name) override
    {
        return reinterpret_cast<TProc>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
    }

    void CloseLibrary(TModule library) override
    {
        FreeLibrary(reinterpret_cast<HMODULE>(library));
    }

    TScHandle ScOpenManager(TProc entry, std::uint32_t access) override
    {
        return Sc(Entry<OpenSCManagerFn>(entry)(nullptr, nullptr, access));
    }

    TScHandle ScCreateService(TProc entry, TScHandle manager, const char *name, const char *displayName,
        std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
        const char *imagePath) override
    {
        return Sc(Entry<CreateServiceFn>(entry)(Sc(manager), name, displayName, access, serviceType,
            startType, errorControl, imagePath, nullptr, nullptr, nullptr, nullptr, nullptr));
    }

    TScHandle ScOpenService(TProc entry, TScHandle manager, const char *name, std::uint32_t access) override
    {
        return Sc(Entry<OpenServiceFn>(entry)(Sc(manager), name, access));
    }

    bool ScStartService(TProc entry, TScHandle service, std::uint32_t argc, const char **argv) override
    {
        return Entry<StartServiceFn>(entry)(Sc(service), argc, argv) != FALSE;
    }

    bool ScDeleteService(TProc entry, TScHandle service) override
    {
        return Entry<ServiceHandleFn>(entry)(Sc(service)) != FALSE;
    }

    bool ScCloseHandle(TProc entry, TScHandle handle) override
    {
        return Entry<ServiceHandleFn>(entry)(Sc(handle)) != FALSE;
    }

    // Only the 9x family lets a program execute these.
    std::uint8_t PortInByte(std::uint16_t address) override
    {
#if defined(__i386__) || defined(__x86_64__)
        std::uint8_t value;
        __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(address));
        return value;
#else
        (void)address;
        return 0xFF;
#endif
    }

    void PortOutByte(std::uint16_t address, std::uint8_t value) override
    {
#if defined(__i386__) || defined(__x86_64__)
        __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(address));
#else
        (void)address;
        (void)value;
#endif
    }

    std::string ProgramFolder() override
    {
        std::string path(MAX_PATH, '\0');
        for (;;) {
            const DWORD size = static_cast<DWORD>(path.size());
            const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
            if (length == 0)
                return {};
            if (length < size) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2);
        }
        const auto slash = path.find_last_of("\\/");
        return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
    }
};

} // namespace

std::unique_ptr<TLptSystem> MakePlatformSystem()
{
    return std::make_unique<WinSystem>();
}

// The port file is mapped with POSIX calls; Windows builds run on real ports.
std::unique_ptr<TLptSystem> MakeVirtualSystem(const std::string &path, std::string &error)
{
    error = "virtual port file \"" + path + "\": not supported on this system";
    return nullptr;
}

} // namespace lptio
