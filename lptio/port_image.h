#pragma once
// The state of three simulated parallel ports, 24 bytes: one 8-byte block
// per port number k = 1, 2, 3 at offset 8 * (k - 1). In a block: data latch,
// input lines (bit set = line high = contact open), status, control, flags,
// three zero bytes. The same bytes serve a file shared with other programs
// and the in-memory ports of tests, so every access is a fresh single-byte
// load or store that the compiler may not keep in a register: another
// writer's change shows at the next read.

#include "lptio/lpt_defs.h"

#include <cstddef>
#include <cstdint>

namespace lptio
{

inline constexpr std::size_t PORT_IMAGE_SIZE = 24;
inline constexpr std::size_t PORT_BLOCK_SIZE = 8;

inline constexpr std::uint8_t PORT_FLAG_PRESENT = 0x01;
inline constexpr std::uint8_t PORT_FLAG_BIDIR = 0x02;

// A view of 24 bytes it does not own.
class PortImage
{
public:
    explicit PortImage(std::uint8_t *bytes)
        : FBytes(bytes)
    {
    }

    // All three ports present and bidirectional, latch and inputs 0, status
    // 0x78, control 0.
    static void Format(std::uint8_t *bytes);

    // Register access by address byte (port code | offset); offsets wrap at
    // 8. A port number other than 1 to 3, a missing port and the registers
    // above control read 0xFF and ignore writes.
    std::uint8_t Read(std::uint8_t address) const;
    void Write(std::uint8_t address, std::uint8_t value);

    // Processor I/O at base + offset of the three ports; anything else is
    // an empty bus.
    std::uint8_t In(std::uint16_t ioAddress) const;
    void Out(std::uint16_t ioAddress, std::uint8_t value);

    // One driver request; false with an error code when a pair names no
    // port or the code is unknown. Pairs before the failing one are served.
    bool Serve(std::uint32_t code, TPortPair *pairs, std::size_t count, std::uint32_t &error);

    // The wiring side of port number k (1 to 3); out-of-range k reads 0 and
    // ignores writes.
    std::uint8_t Inputs(int k) const;
    void SetInputs(int k, std::uint8_t lines);
    std::uint8_t Latch(int k) const;
    std::uint8_t Status(int k) const;
    void SetStatus(int k, std::uint8_t value);
    std::uint8_t Control(int k) const;
    std::uint8_t Flags(int k) const;
    void SetFlags(int k, std::uint8_t flags);

private:
    std::uint8_t Get(int k, std::size_t field) const;
    void Set(int k, std::size_t field, std::uint8_t value);

    std::uint8_t *FBytes;
};

} // namespace lptio
