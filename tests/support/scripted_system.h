#pragma once
// A system for tests: plays an NT- or 9x-family machine as scripted, keeps a
// small service database, serves register requests and processor port I/O
// on in-memory ports, and records every call it gets.

#include "lptio/lpt_system.h"
#include "lptio/port_image.h"

#include <array>
#include <string>
#include <vector>

namespace lptio
{

// Windows error codes the script hands out.
inline constexpr std::uint32_t SCRIPT_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t SCRIPT_ACCESS_DENIED = 5;
inline constexpr std::uint32_t SCRIPT_GEN_FAILURE = 31;
inline constexpr std::uint32_t SCRIPT_MOD_NOT_FOUND = 126;
inline constexpr std::uint32_t SCRIPT_PROC_NOT_FOUND = 127;
inline constexpr std::uint32_t SCRIPT_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::uint32_t SCRIPT_SERVICE_EXISTS = 1073;

struct TScript {
    std::uint32_t PlatformId = PLATFORM_WIN32_NT; // 1 for the 9x family
    bool DeviceOpens = false; // the driver runs already
    bool LibraryLoads = true;
    std::string MissingEntry; // an entry point the library lacks
    bool ManagerRefused = false; // no right to open the service manager
    bool ServiceRegistered = false; // the service exists already
    bool DeviceAfterStart = true; // starting the service brings the device
    bool RequestsFail = false; // the driver refuses every request
};

class ScriptedSystem final : public TLptSystem
{
public:
    explicit ScriptedSystem(TScript script = {});

    // Every call in order, e.g. "OpenDevice \\.\LptAccessAgent",
    // "DeviceControl 220050 2", "PortIn 378", "CloseServiceHandle manager".
    const std::vector<std::string> &Calls() const { return FCalls; }
    // The same without register traffic: device requests with the
    // last-error clear before each, and processor port I/O.
    std::vector<std::string> SystemCalls() const;
    void ClearCalls() { FCalls.clear(); }

    PortImage &Ports() { return FPorts; }
    bool ServiceExists() const { return FServiceExists; }
    bool DeviceOpen() const { return FDeviceHandles > 0; }
    bool LibraryLoaded() const { return FLibraryLoads > 0; }
    int OpenScHandles() const { return FScHandles; }

    std::uint32_t PlatformId() override;
    void SetLastErrorCode(std::uint32_t code) override;
    std::uint32_t LastErrorCode() override;
    THandle OpenDevice(const char *name) override;
    void CloseDevice(THandle device) override;
    bool DeviceControl(THandle device, std::uint32_t code, TPortPair *pairs, std::uint32_t bytes,
        std::uint32_t &returned) override;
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

private:
    void Record(std::string call, TProc entry = nullptr, const char *entryName = nullptr);

    TScript FScript;
    std::vector<std::string> FCalls;
    std::array<std::uint8_t, PORT_IMAGE_SIZE> FBytes{};
    PortImage FPorts{FBytes.data()};
    std::uint32_t FLastError = 0;
    bool FDeviceThere = false;
    bool FServiceExists = false;
    int FDeviceHandles = 0;
    int FLibraryLoads = 0;
    int FScHandles = 0;
};

} // namespace lptio
