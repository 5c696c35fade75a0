#pragma once
// The program's only path to the parallel-port registers: through the port
// driver's device, or, on the 9x family without the device, by processor
// port I/O. On the NT family a missing device is registered and started as
// a service, and that service is removed again when the object goes.

#include "lptio/lpt_defs.h"
#include "lptio/lpt_system.h"

#include <cstdint>
#include <string>

namespace lptio
{

class TLptPortConnection
{
public:
    // Connects at once; never throws. IsReady tells the outcome, and when it
    // is false the system's last-error code is the last device open's.
    // The system must outlive the connection.
    explicit TLptPortConnection(TLptSystem &system);
    ~TLptPortConnection();
    TLptPortConnection(const TLptPortConnection &) = delete;
    TLptPortConnection &operator=(const TLptPortConnection &) = delete;

    bool IsReady() const;

    // Count pairs, served in order. False for a count below 1, on an object
    // that is not ready (pairs untouched) and for a failed request.
    bool ReadRegisters(TPortPair *pairs, int count);
    bool WriteRegisters(TPortPair *pairs, int count);

    // 0 when the read failed.
    std::uint8_t ReadRegister(std::uint8_t port, std::uint8_t reg);
    // The same read, telling whether it succeeded: a port that stops
    // answering is seen here, not in the 0 above.
    bool ReadRegister(std::uint8_t port, std::uint8_t reg, std::uint8_t &value);
    bool WriteRegister(std::uint8_t port, std::uint8_t reg, std::uint8_t value);

    // Echo test on the data register, restoring it; a port whose data lines
    // are inputs still counts by its control or status register.
    bool IsPortPresent(std::uint8_t port);
    // Whether the port keeps the direction bit; restores the control register.
    bool IsBidirectional(std::uint8_t port);

    // Processor port I/O of the direct path; 0 and nothing done on the NT
    // family, which forbids it.
    std::uint8_t PortIn(std::uint16_t address);
    void PortOut(std::uint16_t address, std::uint8_t value);

    // I/O address of a register on the direct path.
    static std::uint16_t DirectAddress(std::uint8_t address);

    bool IsNT() const { return FIsNT; }
    bool ServiceStarted() const { return FServiceStarted; }
    const std::string &DriverPath() const { return FDriverPath; }
    bool Lpt1Present() const { return FLpt1Present; }
    bool Lpt2Present() const { return FLpt2Present; }
    bool Lpt3Present() const { return FLpt3Present; }

private:
    void RegisterAndStartService();
    void DeleteService();
    bool Request(std::uint32_t code, TPortPair *pairs, int count);
    bool ServiceEntriesResolved() const;

    TLptSystem &FSystem;
    THandle FHandle = INVALID_HANDLE;
    bool FIsNT = false;
    bool FServiceStarted = false;
    TModule FAdvApi = 0;
    std::string FDriverPath;
    const char *FServiceArgs = nullptr; // the empty argument vector of the start
    TProc FOpenSCManager = nullptr;
    TProc FCloseServiceHandle = nullptr;
    TProc FCreateService = nullptr;
    TProc FStartService = nullptr;
    TProc FOpenService = nullptr;
    TProc FDeleteService = nullptr;
    bool FLpt1Present = false;
    bool FLpt2Present = false;
    bool FLpt3Present = false;
};

} // namespace lptio
