#include "lptio.h"
#include "temp_dir.h"
#include "virtual_port_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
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

std::unique_ptr<VirtualPortFile> OpenOrFail(const std::string &path)
{
    std::string error;
    auto file = VirtualPortFile::Open(path, error);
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
