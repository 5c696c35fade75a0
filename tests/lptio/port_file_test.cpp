#include "lptio/lptio.h"
#include "temp_dir.h"
#include "lptio/virtual_port_file.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lptio;
using Bytes = std::vector<std::uint8_t>;

namespace
{

Bytes FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Another program's single-byte write at an offset of the file.
void PokeFile(const std::string &path, off_t offset, std::uint8_t value)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &value, 1, offset), 1);
    ::close(fd);
}

std::unique_ptr<VirtualPortFile> OpenOrFail(const std::string &path, TNameCheckClock clock = {})
{
    std::string error;
    auto file = VirtualPortFile::Open(path, error, std::move(clock));
    EXPECT_TRUE(file) << error;
    return file;
}

} // namespace

TEST(VirtualPortFile, MissingFileIsCreatedWithThreeBidirectionalPorts)
{
    TempDir dir;
    auto file = OpenOrFail(dir / "port.bin");
    ASSERT_TRUE(file);
    const Bytes block = {0x00, 0x00, 0x78, 0x00, 0x03, 0x00, 0x00, 0x00};
    Bytes expected;
    for (int k = 0; k < 3; ++k)
        expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(FileBytes(dir / "port.bin"), expected);
    EXPECT_EQ(file->Path(), dir / "port.bin");
}

TEST(VirtualPortFile, ExistingFileIsUsedAsItIs)
{
    TempDir dir;
    Bytes bytes(24, 0);
    bytes[8 + 0] = 0x42; // port 2 latch
    bytes[8 + 3] = 0x0B; // port 2 control
    bytes[8 + 4] = 0x01; // port 2 present, output only
    WriteFile(dir / "port.bin", bytes);
    auto file = OpenOrFail(dir / "port.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Read(0x20), 0x42);
    EXPECT_EQ(file->Read(0x22), 0x0B);
    EXPECT_EQ(file->Flags(2), 0x01);
    EXPECT_EQ(file->Read(0x10), 0xFF); // flags 0: not present
    EXPECT_EQ(FileBytes(dir / "port.bin"), bytes);
}

TEST(VirtualPortFile, RegisterSemantics)
{
    TempDir dir;
    auto file = OpenOrFail(dir / "port.bin");
    ASSERT_TRUE(file);
    file->SetInputs(2, 0xA5);

    file->Write(0x20, 0x3C);
    EXPECT_EQ(file->Read(0x20), 0x3C) << "output mode reads the latch";
    file->Write(0x22, 0x2B);
    EXPECT_EQ(file->Read(0x22), 0x2B);
    EXPECT_EQ(file->Read(0x20), 0xA5) << "input mode reads the lines";
    EXPECT_EQ(file->Latch(2), 0x3C);
    file->Write(0x21, 0x00);
    EXPECT_EQ(file->Read(0x21), 0x78) << "status ignores writes";
    EXPECT_EQ(file->Read(0x2A), 0x2B) << "offsets wrap at 8";
    EXPECT_EQ(file->Read(0x25), 0xFF) << "no register above control";

    file->SetFlags(3, PORT_FLAG_PRESENT);
    file->Write(0x32, 0x2B);
    EXPECT_EQ(file->Control(3), 0x0B) << "an output-only port drops the direction bit";

    file->SetFlags(1, 0);
    const Bytes before = FileBytes(dir / "port.bin");
    for (std::uint8_t reg = 0; reg < 3; ++reg) {
        file->Write(0x10 | reg, 0x12);
        EXPECT_EQ(file->Read(0x10 | reg), 0xFF);
    }
    EXPECT_EQ(FileBytes(dir / "port.bin"), before) << "a missing port ignores writes";

    for (const std::uint8_t address : {0x00, 0x40, 0xF2})
        EXPECT_EQ(file->Read(address), 0xFF);
}

TEST(VirtualPortFile, RegisterWritesReachTheFile)
{
    TempDir dir;
    auto file = OpenOrFail(dir / "port.bin");
    ASSERT_TRUE(file);
    file->Write(0x32, 0x23);
    file->Write(0x30, 0x99);
    const Bytes bytes = FileBytes(dir / "port.bin");
    EXPECT_EQ(bytes[16 + 3], 0x23);
    EXPECT_EQ(bytes[16 + 0], 0x99);
}

TEST(VirtualPortFile, AnotherProgramsChangeShowsAtTheNextRead)
{
    TempDir dir;
    auto file = OpenOrFail(dir / "port.bin");
    ASSERT_TRUE(file);
    file->Write(0x22, 0x2B);
    EXPECT_EQ(file->Read(0x20), 0x00);
    PokeFile(dir / "port.bin", 8 + 1, 0x81);
    EXPECT_EQ(file->Read(0x20), 0x81);
    EXPECT_EQ(file->Inputs(2), 0x81);
    PokeFile(dir / "port.bin", 8 + 4, 0x00);
    EXPECT_EQ(file->Read(0x21), 0xFF) << "port pulled out";
}

TEST(VirtualPortFile, TwoMappingsOfOneFileSeeEachOther)
{
    TempDir dir;
    auto controller = OpenOrFail(dir / "port.bin");
    auto board = OpenOrFail(dir / "port.bin");
    ASSERT_TRUE(controller && board);
    controller->Write(0x22, 0x21);
    EXPECT_EQ(board->Control(2), 0x21);
    board->SetInputs(2, 0x0F);
    EXPECT_EQ(controller->Read(0x20), 0x0F);
}

TEST(VirtualPortFile, FileOfAnotherSizeIsRefusedAndLeftAlone)
{
    TempDir dir;
    for (const std::size_t size : {std::size_t(0), std::size_t(10), std::size_t(25)}) {
        SCOPED_TRACE(size);
        const Bytes bytes(size, 0x5A);
        WriteFile(dir / "port.bin", bytes);
        std::string error;
        EXPECT_FALSE(VirtualPortFile::Open(dir / "port.bin", error));
        EXPECT_NE(error.find(dir / "port.bin"), std::string::npos) << error;
        EXPECT_NE(error.find("size is " + std::to_string(size) + " bytes, expected 24"), std::string::npos)
            << error;
        EXPECT_EQ(FileBytes(dir / "port.bin"), bytes);
    }
}

TEST(VirtualPortFile, UnopenableFileIsRefusedWithTheReason)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    const struct {
        std::string path;
        int err;
    } cases[] = {
        {dir / "folder", EISDIR},
        {dir / "no-such-folder/port.bin", ENOENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(VirtualPortFile::Open(c.path, error));
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(c.err)), std::string::npos) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(VirtualPortSystem, ConnectionRunsOnTheFile)
{
    TempDir dir;
    std::string error;
    auto system = MakeVirtualSystem(dir / "port.bin", error);
    ASSERT_TRUE(system) << error;
    {
        TLptPortConnection lpt(*system);
        ASSERT_TRUE(lpt.IsReady());
        EXPECT_TRUE(lpt.Lpt1Present() && lpt.Lpt2Present() && lpt.Lpt3Present());
        EXPECT_TRUE(lpt.IsBidirectional(PORT_LPT3));
        EXPECT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x23));
        PokeFile(dir / "port.bin", 16 + 1, 0xA5);
        EXPECT_EQ(lpt.ReadRegister(PORT_LPT3, REG_DATA), 0xA5);
        EXPECT_EQ(lpt.ReadRegister(0x00, REG_DATA), 0) << "no port number 0";
    }
    EXPECT_EQ(FileBytes(dir / "port.bin")[16 + 3], 0x23);
}

TEST(VirtualPortSystem, RefusedFileGivesNoSystem)
{
    TempDir dir;
    WriteFile(dir / "port.bin", Bytes(3, 0));
    std::string error;
    EXPECT_FALSE(MakeVirtualSystem(dir / "port.bin", error));
    EXPECT_NE(error.find("size is 3 bytes, expected 24"), std::string::npos) << error;
}

namespace
{

// What can happen to the file while the program runs; each leaves the name
// without a whole 24-byte file.
struct Fault {
    const char *name;
    void (*cause)(const std::string &path);
};

const Fault Faults[] = {
    {"TruncatedToNothing", [](const std::string &path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
    {"ShrunkToTenBytes", [](const std::string &path) { ASSERT_EQ(::truncate(path.c_str(), 10), 0); }},
    {"GrownByAByte",
        [](const std::string &path) {
            std::ofstream(path, std::ios::binary | std::ios::app).put('\0');
            ASSERT_EQ(FileBytes(path).size(), 25u);
        }},
    {"Removed", [](const std::string &path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
    {"RenamedAway",
        [](const std::string &path) { ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0); }},
    {"ReplacedByAFolder",
        [](const std::string &path) {
            ASSERT_EQ(::unlink(path.c_str()), 0);
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }},
};

// The image put back: port 3 with its lines switched to input, input
// lines 0x5A.
Bytes WholeImage()
{
    Bytes bytes(24, 0);
    for (int k = 0; k < 3; ++k) {
        bytes[8 * k + 2] = 0x78;
        bytes[8 * k + 4] = 0x03;
    }
    bytes[16 + 1] = 0x5A;
    bytes[16 + 3] = 0x20;
    return bytes;
}

// A connection on a fresh port file, as the program has it while it runs,
// its name looked up by the test's clock.
class PortFileRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        system = MakeVirtualSystem(path, error, clock);
        ASSERT_TRUE(system) << error;
        connection = std::make_unique<TLptPortConnection>(*system);
        ASSERT_TRUE(connection->IsReady());
    }

    // The condition once the time of the next look-up of the name has
    // come: a file removed or replaced is noticed then.
    bool AfterANameCheck(const std::function<bool()> &condition)
    {
        now += VirtualPortFile::NAME_CHECK_INTERVAL;
        return condition();
    }

    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    const TNameCheckClock clock = [this] { return now; };
    TempDir dir;
    const std::string path = dir / "port.bin";
    std::unique_ptr<TLptSystem> system;
    std::unique_ptr<TLptPortConnection> connection;
};

class PortFileFaultTest : public PortFileRunTest, public ::testing::WithParamInterface<Fault>
{
};

} // namespace

TEST_P(PortFileFaultTest, PortReadsAbsentMeanwhileAndWorksAgainOnceTheFileIsWhole)
{
    TLptPortConnection &lpt = *connection;
    auto board = OpenOrFail(path, clock);
    ASSERT_TRUE(board);
    ASSERT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x2B));

    GetParam().cause(path);
    std::error_code ec;
    const auto what = std::filesystem::status(path, ec).type();

    std::uint8_t value = 0x77;
    ASSERT_TRUE(AfterANameCheck([&] { return !lpt.ReadRegister(PORT_LPT3, REG_DATA, value); }))
        << "a failed read is told";
    EXPECT_EQ(value, 0) << "and yields 0";
    EXPECT_FALSE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x29));
    EXPECT_EQ(system->LastErrorCode(), std::uint32_t(EIO));
    ASSERT_TRUE(AfterANameCheck([&] { return !board->Usable(); }));
    EXPECT_EQ(board->Read(0x32), 0xFF) << "every register reads as on an absent port";
    EXPECT_EQ(board->Flags(3), 0);
    EXPECT_EQ(board->Inputs(3), 0xFF);
    board->SetInputs(3, 0x01);
    EXPECT_EQ(std::filesystem::status(path, ec).type(), what) << "dropped writes create nothing";
    if (what == std::filesystem::file_type::regular) {
        EXPECT_NE(FileBytes(path).size(), 24u) << "and leave the file as it was";
    }

    // Put back whole: rewritten in place where a file still has the name,
    // created anew where none has.
    if (what == std::filesystem::file_type::directory)
        std::filesystem::remove(path);
    WriteFile(path, WholeImage());
    EXPECT_TRUE(AfterANameCheck([&] { return board->Usable(); }));
    ASSERT_TRUE(AfterANameCheck([&] { return lpt.ReadRegister(PORT_LPT3, REG_DATA, value); }));
    EXPECT_EQ(value, 0x5A);
    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x29));
    EXPECT_EQ(board->Control(3), 0x29);
    board->SetInputs(3, 0x01);
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT3, REG_DATA), 0x01);
    Bytes expected = WholeImage();
    expected[16 + 1] = 0x01;
    expected[16 + 3] = 0x29;
    EXPECT_EQ(FileBytes(path), expected);
    if (std::string(GetParam().name) == "RenamedAway") {
        EXPECT_EQ(FileBytes(path + ".old")[16 + 3], 0x2B) << "the file renamed away is left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(VirtualPortFile, PortFileFaultTest, ::testing::ValuesIn(Faults),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VirtualPortFile, AFileRenamedOverTheNameIsUsedAtTheNextAccess)
{
    TempDir dir;
    const std::string path = dir / "port.bin";
    auto now = std::chrono::steady_clock::now();
    auto file = OpenOrFail(path, [&] { return now; });
    ASSERT_TRUE(file);
    WriteFile(dir / "new.bin", WholeImage());
    ASSERT_EQ(::rename((dir / "new.bin").c_str(), path.c_str()), 0);
    now += VirtualPortFile::NAME_CHECK_INTERVAL; // the time of the next look-up of the name
    EXPECT_TRUE(file->Read(0x30) == 0x5A);
    file->Write(0x32, 0x21);
    EXPECT_EQ(FileBytes(path)[16 + 3], 0x21);
}

TEST_F(PortFileRunTest, RewritingTheWholeFileOverAndOverNeverFaultsAReader)
{
    TLptPortConnection &lpt = *connection;
    ASSERT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x20));

    // Another program rewrites the file the common way: empty it, then write
    // it whole. Every read meanwhile either sees a whole image or fails.
    std::atomic<bool> done{false};
    std::thread rewriter([&] {
        Bytes image = WholeImage();
        for (int i = 0; i < 300; ++i) {
            image[16 + 1] = std::uint8_t(i & 1 ? 0x0F : 0xF0);
            WriteFile(path, image);
        }
        done = true;
    });
    int reads = 0;
    while (!done) {
        std::uint8_t value = 0;
        if (lpt.ReadRegister(PORT_LPT3, REG_DATA, value)) {
            EXPECT_TRUE(value == 0x0F || value == 0xF0 || value == 0x00) << int(value);
        }
        ++reads;
    }
    rewriter.join();
    EXPECT_GT(reads, 0);
    std::uint8_t last = 0;
    EXPECT_TRUE(lpt.ReadRegister(PORT_LPT3, REG_DATA, last));
    EXPECT_EQ(last, 0x0F);
}

// The tick reads the lines and writes the outputs microseconds apart: the
// write works on the bytes the read found, without reading the file again.
// Seen here by a port pulled out in between, which only a read would notice.
TEST_F(PortFileRunTest, AWriteRightAfterAReadTakesTheBytesTheReadFound)
{
    TLptPortConnection &lpt = *connection;
    const auto pullOut = [&] { PokeFile(path, 16 + 4, 0x00); };
    const auto putBack = [&] { PokeFile(path, 16 + 4, PORT_FLAG_PRESENT | PORT_FLAG_BIDIR); };
    const auto control = [&] { return FileBytes(path)[16 + 3]; };
    ASSERT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x20));

    std::uint8_t lines = 0;
    ASSERT_TRUE(lpt.ReadRegister(PORT_LPT3, REG_DATA, lines));
    PokeFile(path, 16 + 1, 0x5A); // another program's change to another byte
    pullOut();
    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x2B));
    EXPECT_EQ(control(), 0x2B) << "written on what the read found";
    EXPECT_EQ(FileBytes(path)[16 + 1], 0x5A) << "and only the byte it changed";
    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x2A));
    EXPECT_EQ(control(), 0x2B) << "a second write reads the file: the port is out";

    putBack();
    ASSERT_TRUE(lpt.ReadRegister(PORT_LPT3, REG_DATA, lines));
    pullOut();
    now += VirtualPortFile::HELD_IMAGE_SPAN + std::chrono::milliseconds(1);
    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x2A));
    EXPECT_EQ(control(), 0x2B) << "a write later than that reads the file";

    putBack();
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    now += VirtualPortFile::NAME_CHECK_INTERVAL;
    EXPECT_FALSE(lpt.ReadRegister(PORT_LPT3, REG_DATA, lines));
    EXPECT_FALSE(lpt.WriteRegister(PORT_LPT3, REG_CONTROL, 0x2A)) << "a failed read holds nothing";
    EXPECT_EQ(FileBytes(path).size(), 10u);
}
