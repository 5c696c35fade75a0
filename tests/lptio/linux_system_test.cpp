#include "lptio/linux_system.h"
#include "lptio/lptio.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>

#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

using namespace lptio;

namespace
{

// Port hardware behind ppdev: four control lines, the data direction kept
// apart, as the kernel does.
struct FakePort {
    bool canTristate = true;
    int claimError = 0;
    unsigned char data = 0;
    unsigned char lines = 0; // what the sensors drive while input
    unsigned char status = 0x78;
    unsigned char control = 0; // the four lines PPWCONTROL keeps
    bool input = false;
    bool claimed = false;
    bool released = false;
    int dataDirCalls = 0;
};

// Real open and close on the files of a test folder; the ioctls reach
// FakePorts keyed by device name.
class FakePpdev : public PpdevCalls
{
public:
    explicit FakePpdev(std::map<std::string, FakePort> &ports)
        : FPorts(ports)
    {
    }

    int Open(const char *path, int flags) override
    {
        const int fd = PpdevCalls::Open(path, flags);
        if (fd >= 0)
            FByFd[fd] = &FPorts[std::filesystem::path(path).filename().string()];
        return fd;
    }

    int Close(int fd) override
    {
        FByFd.erase(fd);
        return PpdevCalls::Close(fd);
    }

    int Ioctl(int fd, unsigned long request, void *arg) override
    {
        auto it = FByFd.find(fd);
        if (it == FByFd.end())
            return Fail(EBADF);
        FakePort &p = *it->second;
        auto byte = static_cast<unsigned char *>(arg);
        if (request == PPCLAIM) {
            if (p.claimError)
                return Fail(p.claimError);
            p.claimed = true;
            return 0;
        }
        if (!p.claimed)
            return Fail(EINVAL);
        switch (request) {
        case PPRELEASE:
            p.claimed = false;
            p.released = true;
            return 0;
        case PPGETMODES:
            *static_cast<unsigned int *>(arg)
                = PARPORT_MODE_PCSPP | (p.canTristate ? PARPORT_MODE_TRISTATE : 0);
            return 0;
        case PPDATADIR:
            p.input = *static_cast<int *>(arg) != 0;
            ++p.dataDirCalls;
            return 0;
        case PPRDATA: *byte = p.input ? p.lines : p.data; return 0;
        case PPWDATA: p.data = *byte; return 0;
        case PPRSTATUS: *byte = p.status; return 0;
        case PPRCONTROL: *byte = p.control; return 0;
        case PPWCONTROL: p.control = *byte & 0x0F; return 0;
        default: return Fail(ENOTTY);
        }
    }

    std::size_t OpenFds() const { return FByFd.size(); }

private:
    static int Fail(int err)
    {
        errno = err;
        return -1;
    }

    std::map<std::string, FakePort> &FPorts;
    std::map<int, FakePort *> FByFd;
};

// A /dev and /proc of a machine with parallel ports at the given bases.
class PpdevMachine : public testing::Test
{
public: // the table cases set machines up too
    void AddPort(const std::string &name, const std::string &baseAddr)
    {
        std::filesystem::create_directories(dir / "dev");
        std::ofstream(dir / ("dev/" + name)).put('\0');
        const std::string proc = dir / ("proc/sys/dev/parport/" + name);
        std::filesystem::create_directories(proc);
        std::ofstream(proc + "/base-addr") << baseAddr;
    }

    std::unique_ptr<LinuxSystem> MakeSystem()
    {
        auto calls = std::make_unique<FakePpdev>(ports);
        fake = calls.get();
        return std::make_unique<LinuxSystem>(dir.Path(), std::move(calls));
    }

    TempDir dir;
    std::map<std::string, FakePort> ports;
    FakePpdev *fake = nullptr;
};

} // namespace

TEST_F(PpdevMachine, PortsAreMatchedByBaseAddress)
{
    AddPort("parport0", "632\t0\n"); // 0x278
    AddPort("parport1", "888\t1912\n"); // 0x378
    AddPort("parport2", "956\t0\n"); // 0x3BC
    AddPort("parport3", "700\t0\n"); // not a standard port
    auto system = MakeSystem();
    TLptPortConnection lpt(*system);
    ASSERT_TRUE(lpt.IsReady());
    EXPECT_TRUE(lpt.Lpt1Present() && lpt.Lpt2Present() && lpt.Lpt3Present());
    EXPECT_FALSE(ports["parport3"].claimed);

    const struct {
        std::uint8_t port;
        const char *device;
    } cases[] = {{PORT_LPT1, "parport2"}, {PORT_LPT2, "parport1"}, {PORT_LPT3, "parport0"}};
    std::uint8_t value = 0x11;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_TRUE(lpt.WriteRegister(c.port, REG_DATA, value));
        EXPECT_EQ(ports[c.device].data, value);
        ports[c.device].status = value;
        EXPECT_EQ(lpt.ReadRegister(c.port, REG_STATUS), value);
        value = static_cast<std::uint8_t>(value + 0x11);
    }
}

TEST_F(PpdevMachine, DirectionBitBecomesDataDir)
{
    AddPort("parport0", "888");
    auto system = MakeSystem();
    TLptPortConnection lpt(*system);
    FakePort &p = ports["parport0"];
    p.lines = 0xC3;

    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT2, REG_CONTROL, 0x2B));
    EXPECT_TRUE(p.input);
    EXPECT_EQ(p.control, 0x0B);
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT2, REG_CONTROL), 0x2B);
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT2, REG_DATA), 0xC3);

    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT2, REG_CONTROL, 0x0A));
    EXPECT_FALSE(p.input);
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT2, REG_CONTROL), 0x0A);
    EXPECT_TRUE(lpt.IsBidirectional(PORT_LPT2));
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT2, REG_CONTROL), 0x0A);
}

TEST_F(PpdevMachine, PortThatCannotTristateKeepsItsDataLinesOutputs)
{
    AddPort("parport0", "888");
    ports["parport0"].canTristate = false;
    auto system = MakeSystem();
    TLptPortConnection lpt(*system);
    FakePort &p = ports["parport0"];

    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT2, REG_CONTROL, 0x2B));
    EXPECT_EQ(p.dataDirCalls, 0);
    EXPECT_FALSE(p.input);
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT2, REG_CONTROL), 0x0B);
    EXPECT_FALSE(lpt.IsBidirectional(PORT_LPT2));
    EXPECT_TRUE(lpt.IsPortPresent(PORT_LPT2));
}

TEST_F(PpdevMachine, PortWithoutDeviceFailsItsRequests)
{
    AddPort("parport0", "632");
    auto system = MakeSystem();
    TLptPortConnection lpt(*system);
    ASSERT_TRUE(lpt.IsReady());
    EXPECT_FALSE(lpt.Lpt1Present());
    EXPECT_FALSE(lpt.Lpt2Present());
    EXPECT_TRUE(lpt.Lpt3Present());

    TPortPair pair{PORT_LPT2 | REG_STATUS, 0};
    EXPECT_FALSE(lpt.ReadRegisters(&pair, 1));
    EXPECT_EQ(system->LastErrorCode(), std::uint32_t(ENODEV));
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT1, REG_STATUS), 0);
    EXPECT_FALSE(lpt.WriteRegister(0x40, REG_DATA, 1));
}

TEST_F(PpdevMachine, NoDeviceOpensLeavesTheLastOpensError)
{
    const struct {
        const char *name;
        std::function<void(PpdevMachine &)> setup;
        int err;
    } cases[] = {
        {"no port at all", [](PpdevMachine &) {}, ENODEV},
        {"device node is a folder",
            [](PpdevMachine &m) {
                m.AddPort("parport0", "888");
                std::filesystem::remove(m.dir / "dev/parport0");
                std::filesystem::create_directory(m.dir / "dev/parport0");
            },
            EISDIR},
        {"port busy",
            [](PpdevMachine &m) {
                m.AddPort("parport0", "888");
                m.ports["parport0"].claimError = EBUSY;
            },
            EBUSY},
        {"base address unreadable", [](PpdevMachine &m) { m.AddPort("parport0", ""); }, ENODEV},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "dev");
        std::filesystem::remove_all(dir / "proc");
        ports.clear();
        c.setup(*this);
        auto system = MakeSystem();
        TLptPortConnection lpt(*system);
        EXPECT_FALSE(lpt.IsReady());
        EXPECT_EQ(system->LastErrorCode(), std::uint32_t(c.err));
        EXPECT_EQ(fake->OpenFds(), 0u);
    }
}

TEST_F(PpdevMachine, ClosingReleasesAndClosesEveryPort)
{
    AddPort("parport0", "888");
    AddPort("parport1", "632");
    auto system = MakeSystem();
    {
        TLptPortConnection lpt(*system);
        ASSERT_TRUE(lpt.IsReady());
        EXPECT_EQ(fake->OpenFds(), 2u);
    }
    EXPECT_EQ(fake->OpenFds(), 0u);
    EXPECT_TRUE(ports["parport0"].released);
    EXPECT_TRUE(ports["parport1"].released);
}

TEST_F(PpdevMachine, FirstDeviceOfABaseWins)
{
    AddPort("parport1", "888");
    AddPort("parport0", "888");
    auto system = MakeSystem();
    TLptPortConnection lpt(*system);
    ASSERT_TRUE(lpt.IsReady());
    EXPECT_TRUE(ports["parport0"].claimed);
    EXPECT_FALSE(ports["parport1"].claimed);
    EXPECT_EQ(fake->OpenFds(), 1u);
}
