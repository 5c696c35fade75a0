#pragma once
// Names and shapes shared by the port connection and the systems under it.

#include <cstdint>

namespace lptio
{

// A register is named by one byte: port number in the high nibble, offset
// from the port's base address in the low nibble (PORT_LPT2 | REG_CONTROL).
inline constexpr std::uint8_t PORT_LPT1 = 0x10; // base 0x3BC
inline constexpr std::uint8_t PORT_LPT2 = 0x20; // base 0x378
inline constexpr std::uint8_t PORT_LPT3 = 0x30; // base 0x278

inline constexpr std::uint8_t REG_DATA = 0;
inline constexpr std::uint8_t REG_STATUS = 1;
inline constexpr std::uint8_t REG_CONTROL = 2;

inline constexpr std::uint8_t CTRL_BIDIR = 0x20; // data lines are inputs

inline constexpr std::uint32_t IOCTL_READ_PORTS = 0x220050;
inline constexpr std::uint32_t IOCTL_WRITE_PORTS = 0x220060;

inline constexpr const char *LPT_DEVICE_NAME = "\\\\.\\LptAccessAgent";
inline constexpr const char *LPT_SERVICE_NAME = "lptwdmio";
inline constexpr const char *LPT_SERVICE_DISPLAY_NAME = "LPT port direct access service";
inline constexpr const char *LPT_DRIVER_FILE = "LPTWDMIO.SYS";

// Base I/O addresses of port numbers 1, 2 and 3.
inline constexpr std::uint16_t LPT1_BASE = 0x3BC;
inline constexpr std::uint16_t LPT2_BASE = 0x378;
inline constexpr std::uint16_t LPT3_BASE = 0x278;

// One register request: the driver reads into or writes from Value.
#pragma pack(push, 1)
struct TPortPair {
    std::uint8_t Address;
    std::uint8_t Value;
};
#pragma pack(pop)
static_assert(sizeof(TPortPair) == 2, "the driver expects two bytes per pair");

// Handles as the system hands them out; the device's invalid value has all
// bits set, a failed library load or service-manager call gives 0.
using THandle = std::uintptr_t;
using TModule = std::uintptr_t;
using TScHandle = std::uintptr_t;
using TProc = void (*)();
inline constexpr THandle INVALID_HANDLE = ~THandle(0);

inline constexpr int PortNumber(std::uint8_t address)
{
    return address >> 4;
}

} // namespace lptio
