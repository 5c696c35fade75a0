#include "lptio/port_image.h"

#include <atomic>
#include <cerrno>

namespace lptio
{

namespace
{

enum : std::size_t { kLatch = 0, kInputs = 1, kStatus = 2, kControl = 3, kFlags = 4 };

bool ValidPort(int k)
{
    return k >= 1 && k <= 3;
}

std::size_t FieldOffset(int k, std::size_t field)
{
    return PORT_BLOCK_SIZE * static_cast<std::size_t>(k - 1) + field;
}

// Port number and offset of a processor I/O address; false when no port
// decodes it.
bool DecodeIo(std::uint16_t ioAddress, int &k, std::uint8_t &offset)
{
    const std::uint16_t bases[] = {LPT1_BASE, LPT2_BASE, LPT3_BASE};
    for (int i = 0; i < 3; ++i) {
        if (ioAddress >= bases[i] && ioAddress < bases[i] + 8) {
            k = i + 1;
            offset = static_cast<std::uint8_t>(ioAddress - bases[i]);
            return true;
        }
    }
    return false;
}

} // namespace

void PortImage::Format(std::uint8_t *bytes)
{
    for (std::size_t i = 0; i < PORT_IMAGE_SIZE; ++i)
        bytes[i] = 0;
    for (int k = 1; k <= 3; ++k) {
        bytes[FieldOffset(k, kStatus)] = 0x78;
        bytes[FieldOffset(k, kFlags)] = PORT_FLAG_PRESENT | PORT_FLAG_BIDIR;
    }
}

std::uint8_t PortImage::Get(int k, std::size_t field) const
{
    if (!ValidPort(k))
        return 0;
    return std::atomic_ref<std::uint8_t>(FBytes[FieldOffset(k, field)]).load(std::memory_order_relaxed);
}

void PortImage::Set(int k, std::size_t field, std::uint8_t value)
{
    if (ValidPort(k))
        std::atomic_ref<std::uint8_t>(FBytes[FieldOffset(k, field)]).store(value, std::memory_order_relaxed);
}

std::uint8_t PortImage::Read(std::uint8_t address) const
{
    const int k = PortNumber(address);
    if (!ValidPort(k) || !(Get(k, kFlags) & PORT_FLAG_PRESENT))
        return 0xFF;
    switch (address & 0x07) {
    case REG_DATA: return (Get(k, kControl) & CTRL_BIDIR) ? Get(k, kInputs) : Get(k, kLatch);
    case REG_STATUS: return Get(k, kStatus);
    case REG_CONTROL: return Get(k, kControl);
    default: return 0xFF;
    }
}

void PortImage::Write(std::uint8_t address, std::uint8_t value)
{
    const int k = PortNumber(address);
    if (!ValidPort(k))
        return;
    const std::uint8_t flags = Get(k, kFlags);
    if (!(flags & PORT_FLAG_PRESENT))
        return;
    switch (address & 0x07) {
    case REG_DATA: Set(k, kLatch, value); break;
    case REG_CONTROL:
        // A port without the direction bit drops it, as output-only hardware does.
        Set(k, kControl, (flags & PORT_FLAG_BIDIR) ? value : std::uint8_t(value & ~CTRL_BIDIR));
        break;
    default: // status is read-only
        break;
    }
}

std::uint8_t PortImage::In(std::uint16_t ioAddress) const
{
    int k = 0;
    std::uint8_t offset = 0;
    if (!DecodeIo(ioAddress, k, offset))
        return 0xFF;
    return Read(static_cast<std::uint8_t>(k << 4 | offset));
}

void PortImage::Out(std::uint16_t ioAddress, std::uint8_t value)
{
    int k = 0;
    std::uint8_t offset = 0;
    if (DecodeIo(ioAddress, k, offset))
        Write(static_cast<std::uint8_t>(k << 4 | offset), value);
}

bool PortImage::Serve(std::uint32_t code, TPortPair *pairs, std::size_t count, std::uint32_t &error)
{
    if (code != IOCTL_READ_PORTS && code != IOCTL_WRITE_PORTS) {
        error = EINVAL;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!ValidPort(PortNumber(pairs[i].Address))) {
            error = ENODEV;
            return false;
        }
        if (code == IOCTL_READ_PORTS)
            pairs[i].Value = Read(pairs[i].Address);
        else
            Write(pairs[i].Address, pairs[i].Value);
    }
    error = 0;
    return true;
}

std::uint8_t PortImage::Inputs(int k) const
{
    return Get(k, kInputs);
}
void PortImage::SetInputs(int k, std::uint8_t lines)
{
    Set(k, kInputs, lines);
}
std::uint8_t PortImage::Latch(int k) const
{
    return Get(k, kLatch);
}
std::uint8_t PortImage::Status(int k) const
{
    return Get(k, kStatus);
}
void PortImage::SetStatus(int k, std::uint8_t value)
{
    Set(k, kStatus, value);
}
std::uint8_t PortImage::Control(int k) const
{
    return Get(k, kControl);
}
std::uint8_t PortImage::Flags(int k) const
{
    return Get(k, kFlags);
}
void PortImage::SetFlags(int k, std::uint8_t flags)
{
    Set(k, kFlags, flags);
}

} // namespace lptio
