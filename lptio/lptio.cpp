#include "lptio/lptio.h"

namespace lptio
{

namespace
{

// A register that reads all zeros or all ones is a floating bus: no port.
bool Answers(std::uint8_t value)
{
    return value != 0x00 && value != 0xFF;
}

} // namespace

TLptPortConnection::TLptPortConnection(TLptSystem &system)
    : FSystem(system)
{
    FIsNT = FSystem.PlatformId() == PLATFORM_WIN32_NT;

    FSystem.SetLastErrorCode(0);
    FHandle = FSystem.OpenDevice(LPT_DEVICE_NAME);
    if (FHandle == INVALID_HANDLE && FIsNT) {
        RegisterAndStartService();
        FSystem.SetLastErrorCode(0);
        FHandle = FSystem.OpenDevice(LPT_DEVICE_NAME);
    }
    // From here on the last-error code is the caller's to read, and the
    // probes below touch it only when the device is open.
    if (IsReady()) {
        FLpt1Present = IsPortPresent(PORT_LPT1);
        FLpt2Present = IsPortPresent(PORT_LPT2);
        FLpt3Present = IsPortPresent(PORT_LPT3);
    }
}

TLptPortConnection::~TLptPortConnection()
{
    if (FHandle != INVALID_HANDLE)
        FSystem.CloseDevice(FHandle);
    if (FServiceStarted && FIsNT && FAdvApi != 0)
        DeleteService();
    if (FAdvApi != 0)
        FSystem.CloseLibrary(FAdvApi);
}

// Every failure here only means the second open will fail too, and that
// open's code is what gets reported.
void TLptPortConnection::RegisterAndStartService()
{
    FAdvApi = FSystem.OpenLibrary("ADVAPI32.DLL");
    if (FAdvApi == 0)
        return;
    FOpenSCManager = FSystem.LibrarySymbol(FAdvApi, "OpenSCManagerA");
    FCloseServiceHandle = FSystem.LibrarySymbol(FAdvApi, "CloseServiceHandle");
    FCreateService = FSystem.LibrarySymbol(FAdvApi, "CreateServiceA");
    FStartService = FSystem.LibrarySymbol(FAdvApi, "StartServiceA");
    FOpenService = FSystem.LibrarySymbol(FAdvApi, "OpenServiceA");
    FDeleteService = FSystem.LibrarySymbol(FAdvApi, "DeleteService");
    if (!ServiceEntriesResolved())
        return;

    const TScHandle manager = FSystem.ScOpenManager(FOpenSCManager, SC_MANAGER_ALL_ACCESS_RIGHTS);
    if (manager == 0)
        return;
    FDriverPath = FSystem.ProgramFolder() + LPT_DRIVER_FILE;
    TScHandle service = FSystem.ScCreateService(FCreateService, manager, LPT_SERVICE_NAME,
        LPT_SERVICE_DISPLAY_NAME, SERVICE_ALL_ACCESS_RIGHTS, SERVICE_TYPE_KERNEL_DRIVER, SERVICE_START_DEMAND,
        SERVICE_ERROR_CONTROL_NORMAL, FDriverPath.c_str());
    if (service == 0) // most likely registered already
        service = FSystem.ScOpenService(FOpenService, manager, LPT_SERVICE_NAME, SERVICE_ALL_ACCESS_RIGHTS);
    if (service != 0) {
        FSystem.ScStartService(FStartService, service, 0, &FServiceArgs);
        FServiceStarted = true;
        FSystem.ScCloseHandle(FCloseServiceHandle, service);
    }
    FSystem.ScCloseHandle(FCloseServiceHandle, manager);
}

// No stop request: a running driver stays until the system unloads it.
void TLptPortConnection::DeleteService()
{
    const TScHandle manager = FSystem.ScOpenManager(FOpenSCManager, SC_MANAGER_ALL_ACCESS_RIGHTS);
    if (manager == 0)
        return;
    const TScHandle service
        = FSystem.ScOpenService(FOpenService, manager, LPT_SERVICE_NAME, SERVICE_ALL_ACCESS_RIGHTS);
    if (service != 0) {
        FSystem.ScDeleteService(FDeleteService, service);
        FSystem.ScCloseHandle(FCloseServiceHandle, service);
    }
    FSystem.ScCloseHandle(FCloseServiceHandle, manager);
}

bool TLptPortConnection::ServiceEntriesResolved() const
{
    return FOpenSCManager && FCloseServiceHandle && FCreateService && FStartService && FOpenService
        && FDeleteService;
}

bool TLptPortConnection::IsReady() const
{
    return !(FIsNT && FHandle == INVALID_HANDLE);
}

bool TLptPortConnection::Request(std::uint32_t code, TPortPair *pairs, int count)
{
    if (!IsReady() || pairs == nullptr || count < 1)
        return false;

    if (FHandle != INVALID_HANDLE) {
        // The driver's verdict is the last-error code, not the call's result.
        FSystem.SetLastErrorCode(0);
        std::uint32_t returned = 0;
        const auto bytes = static_cast<std::uint32_t>(count) * sizeof(TPortPair);
        FSystem.DeviceControl(FHandle, code, pairs, bytes, returned);
        return FSystem.LastErrorCode() == 0;
    }

    for (int i = 0; i < count; ++i) {
        const std::uint16_t address = DirectAddress(pairs[i].Address);
        if (code == IOCTL_READ_PORTS)
            pairs[i].Value = PortIn(address);
        else
            PortOut(address, pairs[i].Value);
    }
    return true;
}

bool TLptPortConnection::ReadRegisters(TPortPair *pairs, int count)
{
    return Request(IOCTL_READ_PORTS, pairs, count);
}

bool TLptPortConnection::WriteRegisters(TPortPair *pairs, int count)
{
    return Request(IOCTL_WRITE_PORTS, pairs, count);
}

std::uint8_t TLptPortConnection::ReadRegister(std::uint8_t port, std::uint8_t reg)
{
    std::uint8_t value = 0;
    ReadRegister(port, reg, value);
    return value;
}

bool TLptPortConnection::ReadRegister(std::uint8_t port, std::uint8_t reg, std::uint8_t &value)
{
    TPortPair pair{static_cast<std::uint8_t>(port | reg), 0};
    const bool read = ReadRegisters(&pair, 1);
    // The pair's byte whatever the outcome: a refused read leaves it 0.
    value = pair.Value;
    return read;
}

bool TLptPortConnection::WriteRegister(std::uint8_t port, std::uint8_t reg, std::uint8_t value)
{
    TPortPair pair{static_cast<std::uint8_t>(port | reg), value};
    return WriteRegisters(&pair, 1);
}

bool TLptPortConnection::IsPortPresent(std::uint8_t port)
{
    const std::uint8_t saved = ReadRegister(port, REG_DATA);
    bool echoes = true;
    // Every pattern is written even after a mismatch; only the read-back stops.
    for (const std::uint8_t pattern : {0x00, 0x55, 0xAA}) {
        WriteRegister(port, REG_DATA, pattern);
        if (echoes)
            echoes = ReadRegister(port, REG_DATA) == pattern;
    }
    WriteRegister(port, REG_DATA, saved);
    if (echoes)
        return true;
    // Data lines switched to input do not echo; the port still shows itself
    // by its other registers.
    return Answers(ReadRegister(port, REG_CONTROL)) || Answers(ReadRegister(port, REG_STATUS));
}

bool TLptPortConnection::IsBidirectional(std::uint8_t port)
{
    const std::uint8_t saved = ReadRegister(port, REG_CONTROL);
    WriteRegister(port, REG_CONTROL, saved | CTRL_BIDIR);
    bool keeps = (ReadRegister(port, REG_CONTROL) & CTRL_BIDIR) != 0;
    WriteRegister(port, REG_CONTROL, saved & ~CTRL_BIDIR);
    if (keeps)
        keeps = (ReadRegister(port, REG_CONTROL) & CTRL_BIDIR) == 0;
    WriteRegister(port, REG_CONTROL, saved);
    return keeps;
}

std::uint8_t TLptPortConnection::PortIn(std::uint16_t address)
{
    return FIsNT ? 0 : FSystem.PortInByte(address);
}

void TLptPortConnection::PortOut(std::uint16_t address, std::uint8_t value)
{
    if (!FIsNT)
        FSystem.PortOutByte(address, value);
}

std::uint16_t TLptPortConnection::DirectAddress(std::uint8_t address)
{
    std::uint16_t base = LPT3_BASE;
    switch (PortNumber(address)) {
    case 1: base = LPT1_BASE; break;
    case 2: base = LPT2_BASE; break;
    default: break;
    }
    return static_cast<std::uint16_t>(base + (address & 0x07));
}

} // namespace lptio
