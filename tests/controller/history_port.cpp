// The port file's faults while the program runs: cut short, grown, removed,
// a folder in its place, and back again, as it was or made anew. The watch:
// a tick takes the lines the port gives, or, while it gives none, holds those
// it last had; the trouble is told once each way.
#include "history.h"

#include "lptio/port_image.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvelto::testing::histories
{

namespace
{

constexpr int Port = 3; // "$278"
constexpr std::uint8_t ControlAddress = Port << 4 | lptio::REG_CONTROL;
constexpr std::uint8_t DataAddress = Port << 4 | lptio::REG_DATA;
const QString PortFails = QStringLiteral("Порт $278 не отвечает");
const QString PortBack = QStringLiteral("Обращение к порту $278 восстановлено");

// Whatever is at the path goes: a file or a folder.
void removeAt(const QByteArray &path)
{
    if (::unlink(path.constData()) != 0)
        ::rmdir(path.constData());
}

bool writeAll(int fd, const std::uint8_t *bytes, std::size_t size)
{
    return ::pwrite(fd, bytes, size, 0) == ssize_t(size);
}

std::string bits(quint8 lines)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", lines);
    return text;
}

} // namespace

std::chrono::steady_clock::time_point History::portClock() const
{
    return std::chrono::steady_clock::time_point(
        std::chrono::milliseconds(clock_.time.toMSecsSinceEpoch()) + portJump_);
}

void History::breakPort(PortFault fault, int size)
{
    if (fault == PortFault::Back || fault == PortFault::BackReset) {
        mendPort(fault == PortFault::BackReset);
        return;
    }
    const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("port.bin")));
    struct stat st = {};
    const bool regular = ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (portFile_ == PortFile::Whole)
        totals().portFaults++;
    wiring_.reset();
    switch (fault) {
    case PortFault::Shrink:
    case PortFault::Grow: {
        // In place when there is a file, so the program's own descriptor
        // sees it; a new file otherwise.
        const off_t length = fault == PortFault::Shrink ? off_t(size % lptio::PORT_IMAGE_SIZE)
                                                        : off_t(lptio::PORT_IMAGE_SIZE + 1 + size % 64);
        if (!regular) {
            removeAt(path);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                fail("the port file could not be made again");
            ::close(fd);
        }
        if (::truncate(path.constData(), length) != 0)
            fail("the port file could not be cut or grown");
        portFile_ = fault == PortFault::Shrink ? PortFile::Short : PortFile::Long;
        break;
    }
    case PortFault::Vanish:
        removeAt(path);
        portFile_ = PortFile::Gone;
        break;
    case PortFault::Folder:
        removeAt(path);
        if (::mkdir(path.constData(), 0700) != 0)
            fail("no folder in the port file's place");
        portFile_ = PortFile::Folder;
        break;
    case PortFault::Back:
    case PortFault::BackReset: break;
    }
    // The program looks the name up again at its next access.
    portJump_ += std::chrono::seconds(2);
    wholeTicks_ = 0;
}

void History::mendPort(bool reset)
{
    if (portFile_ == PortFile::Whole)
        return;
    std::array<std::uint8_t, lptio::PORT_IMAGE_SIZE> image{};
    lptio::PortImage::Format(image.data());
    lptio::PortImage ports(image.data());
    if (reset) {
        // Made anew: every port bidirectional, its data lines outputs, the
        // latch 0, until the program writes the control register.
        latch_ = 0;
        bidirectional_ = true;
    } else {
        ports.SetFlags(Port,
            bidirectional_ ? lptio::PORT_FLAG_PRESENT | lptio::PORT_FLAG_BIDIR : lptio::PORT_FLAG_PRESENT);
        ports.Write(ControlAddress, lastControl_);
        ports.Write(DataAddress, latch_);
    }
    ports.SetInputs(Port, inputs_);

    const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("port.bin")));
    struct stat st = {};
    const bool regular = ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
    if (!regular)
        removeAt(path);
    const int fd = regular ? ::open(path.constData(), O_WRONLY | O_CLOEXEC)
                           : ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written
        = fd >= 0 && ::ftruncate(fd, off_t(image.size())) == 0 && writeAll(fd, image.data(), image.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        fail("the port file could not be made whole");
    std::string error;
    wiring_ = lptio::VirtualPortFile::Open(path.toStdString(), error);
    if (!wiring_)
        fail(error);
    portFile_ = PortFile::Whole;
    portJump_ += std::chrono::seconds(2);
    wholeTicks_ = 0;
}

std::optional<quint8> History::portRead() const
{
    if (portFile_ != PortFile::Whole)
        return std::nullopt;
    return wiring_->Read(DataAddress);
}

QList<quint8> History::allowedLines() const
{
    const std::optional<quint8> read = portRead();
    if (!read)
        return heldLines_;
    // Data lines the program had made inputs are outputs again (a port
    // made anew): what they read is the latch, no contact's level. The
    // program may hold what it had, or make them inputs and read them.
    // A program started on a port that could not switch has read the latch
    // all along, and may once more.
    if ((wiring_->Flags(Port) & lptio::PORT_FLAG_BIDIR) && !(wiring_->Control(Port) & lptio::CTRL_BIDIR)) {
        QList<quint8> allowed = heldLines_;
        for (const quint8 lines : {inputs_, startedBidirectional_ ? inputs_ : *read})
            if (!allowed.contains(lines))
                allowed << lines;
        return allowed;
    }
    return {*read};
}

void History::checkPortTick(const QList<quint8> &allowed, bool broken, const QStringList &lines)
{
    const quint8 taken = form_->inputLines();
    if (!allowed.contains(taken)) {
        std::string could;
        for (const quint8 l : allowed)
            could += ' ' + bits(l);
        fail("a tick took the lines " + bits(taken) + " (the wiring holds " + bits(inputs_)
            + "); it could take only" + could + (broken ? ", the port file being broken" : ""));
    }
    lines_ = taken;
    heldLines_ = {taken};

    // Told once when it starts, once when it ends.
    for (const QString &line : lines) {
        if (line == PortFails) {
            if (portTold_)
                fail("the port's trouble told twice");
            portTold_ = true;
        } else if (line == PortBack) {
            if (!portTold_)
                fail("the port's trouble ended without having been told");
            portTold_ = false;
        }
    }
    if (broken) {
        wholeTicks_ = 0;
        if (!portTold_)
            fail("a tick with the port file broken and no trouble told");
    } else if (++wholeTicks_ >= 2 && portTold_) {
        // One tick of grace: an access outside the ticks may have failed
        // before the file was whole again.
        fail("the port file is whole and its trouble not over");
    }
}

} // namespace kvelto::testing::histories
