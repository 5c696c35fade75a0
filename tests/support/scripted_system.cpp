#include "support/scripted_system.h"

#include <cstdio>
#include <cstring>

namespace lptio
{

namespace
{

constexpr THandle kDevice = 0x44;
constexpr TModule kAdvApi = 0x7700;
constexpr TScHandle kManager = 0x5C00;
constexpr TScHandle kService = 0x5E00;

// Stand-ins for the six service-control entry points; each call checks it
// came through the one resolved for it.
void OpenSCManagerEntry()
{
}
void CloseServiceHandleEntry()
{
}
void CreateServiceEntry()
{
}
void StartServiceEntry()
{
}
void OpenServiceEntry()
{
}
void DeleteServiceEntry()
{
}

struct Entry {
    const char *name;
    TProc proc;
};
const Entry kEntries[] = {
    {"OpenSCManagerA", OpenSCManagerEntry},
    {"CloseServiceHandle", CloseServiceHandleEntry},
    {"CreateServiceA", CreateServiceEntry},
    {"StartServiceA", StartServiceEntry},
    {"OpenServiceA", OpenServiceEntry},
    {"DeleteService", DeleteServiceEntry},
};

TProc EntryFor(const char *name)
{
    for (const Entry &e : kEntries)
        if (std::strcmp(e.name, name) == 0)
            return e.proc;
    return nullptr;
}

std::string Hex(unsigned long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lX", value);
    return text;
}

const char *HandleKind(TScHandle handle)
{
    return handle == kManager ? "manager" : handle == kService ? "service" : "unknown";
}

bool IsRegisterTraffic(const std::string &call)
{
    return call.rfind("DeviceControl", 0) == 0 || call.rfind("PortIn", 0) == 0
        || call.rfind("PortOut", 0) == 0;
}

} // namespace

ScriptedSystem::ScriptedSystem(TScript script)
    : FScript(std::move(script))
    , FDeviceThere(FScript.DeviceOpens)
    , FServiceExists(FScript.ServiceRegistered)
{
    PortImage::Format(FBytes.data());
}

void ScriptedSystem::Record(std::string call, TProc entry, const char *entryName)
{
    if (entryName && entry != EntryFor(entryName))
        call += " (wrong entry point)";
    FCalls.push_back(std::move(call));
}

std::vector<std::string> ScriptedSystem::SystemCalls() const
{
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < FCalls.size(); ++i) {
        const bool clearsForRequest = FCalls[i] == "SetLastError 0" && i + 1 < FCalls.size()
            && FCalls[i + 1].rfind("DeviceControl", 0) == 0;
        if (!clearsForRequest && !IsRegisterTraffic(FCalls[i]))
            calls.push_back(FCalls[i]);
    }
    return calls;
}

std::uint32_t ScriptedSystem::PlatformId()
{
    Record("PlatformId");
    return FScript.PlatformId;
}

void ScriptedSystem::SetLastErrorCode(std::uint32_t code)
{
    Record("SetLastError " + std::to_string(code));
    FLastError = code;
}

std::uint32_t ScriptedSystem::LastErrorCode()
{
    return FLastError;
}

THandle ScriptedSystem::OpenDevice(const char *name)
{
    Record(std::string("OpenDevice ") + name);
    if (!FDeviceThere || std::strcmp(name, LPT_DEVICE_NAME) != 0) {
        FLastError = SCRIPT_FILE_NOT_FOUND;
        return INVALID_HANDLE;
    }
    ++FDeviceHandles;
    return kDevice;
}

void ScriptedSystem::CloseDevice(THandle device)
{
    Record("CloseDevice");
    if (device == kDevice && FDeviceHandles > 0)
        --FDeviceHandles;
}

bool ScriptedSystem::DeviceControl(
    THandle device, std::uint32_t code, TPortPair *pairs, std::uint32_t bytes, std::uint32_t &returned)
{
    Record("DeviceControl " + Hex(code) + " " + std::to_string(bytes));
    returned = 0;
    if (device != kDevice || FDeviceHandles == 0 || FScript.RequestsFail) {
        FLastError = SCRIPT_GEN_FAILURE;
        return false;
    }
    std::uint32_t error = 0;
    if (!FPorts.Serve(code, pairs, bytes / sizeof(TPortPair), error)) {
        FLastError = error;
        return false;
    }
    returned = bytes;
    return true;
}

TModule ScriptedSystem::OpenLibrary(const char *name)
{
    Record(std::string("OpenLibrary ") + name);
    if (!FScript.LibraryLoads) {
        FLastError = SCRIPT_MOD_NOT_FOUND;
        return 0;
    }
    ++FLibraryLoads;
    return kAdvApi;
}

TProc ScriptedSystem::LibrarySymbol(TModule library, const char *name)
{
    Record(std::string("LibrarySymbol ") + name);
    if (library != kAdvApi || FLibraryLoads == 0 || FScript.MissingEntry == name) {
        FLastError = SCRIPT_PROC_NOT_FOUND;
        return nullptr;
    }
    return EntryFor(name);
}

void ScriptedSystem::CloseLibrary(TModule library)
{
    Record("CloseLibrary");
    if (library == kAdvApi && FLibraryLoads > 0)
        --FLibraryLoads;
}

TScHandle ScriptedSystem::ScOpenManager(TProc entry, std::uint32_t access)
{
    Record("OpenSCManager " + Hex(access), entry, "OpenSCManagerA");
    if (FScript.ManagerRefused) {
        FLastError = SCRIPT_ACCESS_DENIED;
        return 0;
    }
    ++FScHandles;
    return kManager;
}

TScHandle ScriptedSystem::ScCreateService(TProc entry, TScHandle manager, const char *name,
    const char *displayName, std::uint32_t access, std::uint32_t serviceType, std::uint32_t startType,
    std::uint32_t errorControl, const char *imagePath)
{
    Record(std::string("CreateService ") + HandleKind(manager) + " " + name + " \"" + displayName + "\" "
            + Hex(access) + " " + std::to_string(serviceType) + " " + std::to_string(startType) + " "
            + std::to_string(errorControl) + " " + imagePath,
        entry, "CreateServiceA");
    if (FServiceExists) {
        FLastError = SCRIPT_SERVICE_EXISTS;
        return 0;
    }
    FServiceExists = true;
    ++FScHandles;
    return kService;
}

TScHandle ScriptedSystem::ScOpenService(
    TProc entry, TScHandle manager, const char *name, std::uint32_t access)
{
    Record(std::string("OpenService ") + HandleKind(manager) + " " + name + " " + Hex(access), entry,
        "OpenServiceA");
    if (!FServiceExists || std::strcmp(name, LPT_SERVICE_NAME) != 0) {
        FLastError = SCRIPT_SERVICE_DOES_NOT_EXIST;
        return 0;
    }
    ++FScHandles;
    return kService;
}

bool ScriptedSystem::ScStartService(TProc entry, TScHandle service, std::uint32_t argc, const char **argv)
{
    const bool emptyVector = argv != nullptr && argv[0] == nullptr;
    Record(std::string("StartService ") + HandleKind(service) + " " + std::to_string(argc)
            + (emptyVector ? "" : " (bad argument vector)"),
        entry, "StartServiceA");
    if (service == kService && FScript.DeviceAfterStart)
        FDeviceThere = true;
    return true;
}

bool ScriptedSystem::ScDeleteService(TProc entry, TScHandle service)
{
    Record(std::string("DeleteService ") + HandleKind(service), entry, "DeleteService");
    if (service != kService)
        return false;
    FServiceExists = false;
    return true;
}

bool ScriptedSystem::ScCloseHandle(TProc entry, TScHandle handle)
{
    Record(std::string("CloseServiceHandle ") + HandleKind(handle), entry, "CloseServiceHandle");
    if (FScHandles > 0)
        --FScHandles;
    return true;
}

std::uint8_t ScriptedSystem::PortInByte(std::uint16_t address)
{
    Record("PortIn " + Hex(address));
    return FPorts.In(address);
}

void ScriptedSystem::PortOutByte(std::uint16_t address, std::uint8_t value)
{
    Record("PortOut " + Hex(address) + " " + Hex(value));
    FPorts.Out(address, value);
}

std::string ScriptedSystem::ProgramFolder()
{
    return "C:\\Kvelto\\";
}

} // namespace lptio
