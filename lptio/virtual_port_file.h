#pragma once
// Port hardware kept in a 24-byte file (see PortImage for the layout), so a
// wiring board or any other program can hold the input lines and watch the
// outputs. Every access reads the file afresh through its descriptor and
// writes back only the bytes it changed: a change made by another program
// shows at the next read, and nothing done to the file from outside (cut
// short, rewritten, replaced, removed) can fault the process, as touching a
// mapping of a shrunk file would.
//
// The file is usable while it is a regular file of exactly 24 bytes. While
// it is not, every port reads as absent (registers 0xFF, flags 0), writes are
// dropped and driver requests fail; once it is whole again it works at the
// next access. The file is followed by its name, looked up again at most
// every NAME_CHECK_INTERVAL: a file removed, replaced or renamed away is let
// go, and one put back under the name is taken up.

#include "lptio/lpt_system.h"
#include "lptio/port_image.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>

namespace lptio
{

class VirtualPortFile
{
public:
    // A look-up of the name costs a good part of a tick, so it is not made at
    // every tick.
    static constexpr std::chrono::milliseconds NAME_CHECK_INTERVAL{1000};
    // A driver request that writes, coming this soon after one that read,
    // works on the bytes that read found instead of reading the file again:
    // the tick reads the lines and writes the outputs microseconds apart,
    // and a read of the file is most of what a write costs.
    static constexpr std::chrono::milliseconds HELD_IMAGE_SPAN{10};

    using Image = std::array<std::uint8_t, PORT_IMAGE_SIZE>;

    // Opens the file for reading and writing, creating it formatted when it
    // is missing. A file of another size, or one that cannot be opened, is
    // left as it is: nullptr and a message naming the file and the reason.
    // The clock times the name's look-ups (tests move their own).
    static std::unique_ptr<VirtualPortFile> Open(
        const std::string &path, std::string &error, TNameCheckClock clock = {});

    ~VirtualPortFile();
    VirtualPortFile(const VirtualPortFile &) = delete;
    VirtualPortFile &operator=(const VirtualPortFile &) = delete;

    const std::string &Path() const { return FPath; }

    // Whether the file is whole right now.
    bool Usable() const;

    // As PortImage's, each on the file as it is at the call.
    std::uint8_t Read(std::uint8_t address) const;
    void Write(std::uint8_t address, std::uint8_t value);
    std::uint8_t In(std::uint16_t ioAddress) const;
    void Out(std::uint16_t ioAddress, std::uint8_t value);
    // False with EIO while the file is not usable. Of the register writes
    // only the bytes they change are written, and a write that follows a
    // read within HELD_IMAGE_SPAN takes the bytes that read found.
    bool Serve(std::uint32_t code, TPortPair *pairs, std::size_t count, std::uint32_t &error);

    std::uint8_t Inputs(int k) const;
    void SetInputs(int k, std::uint8_t lines);
    std::uint8_t Latch(int k) const;
    std::uint8_t Status(int k) const;
    void SetStatus(int k, std::uint8_t value);
    std::uint8_t Control(int k) const;
    std::uint8_t Flags(int k) const;
    void SetFlags(int k, std::uint8_t flags);

    // The file's bytes, or those of three absent ports, from one read: for
    // looking at several registers as they were at one moment.
    Image Snapshot() const;

private:
    VirtualPortFile(std::string path, int fd);

    // The file's bytes now; false when it is not usable. `at` is when.
    bool Load(Image &image, std::chrono::steady_clock::time_point &at) const;
    bool Load(Image &image) const;
    // Looks at a snapshot.
    template <typename Look> std::uint8_t Peek(Look look) const;
    // Runs change on before, the file's bytes, and writes back the bytes it
    // changed.
    template <typename Change> void Store(const Image &before, Change change);
    // The same on the file's bytes read now. False, with nothing written,
    // when the file is not usable.
    template <typename Change> bool Update(Change change);
    // Keeps the descriptor on the file that has the name now.
    void FollowName(std::chrono::steady_clock::time_point now) const;

    std::string FPath;
    mutable int FFd;
    // Identity of the file behind FFd.
    mutable unsigned long long FDevice = 0;
    mutable unsigned long long FInode = 0;
    TNameCheckClock FClock;
    mutable std::chrono::steady_clock::time_point FNameChecked;
    // What the last driver read found, for the write that may follow it.
    Image FHeld{};
    bool FHolding = false;
    std::chrono::steady_clock::time_point FHeldAt;
};

} // namespace lptio
