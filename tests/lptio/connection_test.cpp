#include "lptio/lptio.h"
#include "support/scripted_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace lptio;
using Calls = std::vector<std::string>;

namespace
{

const std::string kOpen = "OpenDevice \\\\.\\LptAccessAgent";
const Calls kFirstOpen = {"PlatformId", "SetLastError 0", kOpen};
const Calls kResolve = {"OpenLibrary ADVAPI32.DLL", "LibrarySymbol OpenSCManagerA",
    "LibrarySymbol CloseServiceHandle", "LibrarySymbol CreateServiceA", "LibrarySymbol StartServiceA",
    "LibrarySymbol OpenServiceA", "LibrarySymbol DeleteService"};
const std::string kCreate = "CreateService manager lptwdmio \"LPT port direct access service\" "
                            "F01FF 1 3 1 C:\\Kvelto\\LPTWDMIO.SYS";
const Calls kStart = {"StartService service 0", "CloseServiceHandle service", "CloseServiceHandle manager"};
const Calls kSecondOpen = {"SetLastError 0", kOpen};
const Calls kDelete = {"OpenSCManager F003F", "OpenService manager lptwdmio F01FF", "DeleteService service",
    "CloseServiceHandle service", "CloseServiceHandle manager", "CloseLibrary"};

Calls Join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TScript Nt()
{
    return TScript{};
}

TScript Win9x()
{
    TScript s;
    s.PlatformId = 1;
    return s;
}

TScript NtWithDevice()
{
    TScript s;
    s.DeviceOpens = true;
    return s;
}

struct LifeCase {
    const char *name;
    TScript script;
    bool ready;
    bool serviceStarted;
    Calls create;
    Calls destroy;
    std::optional<std::uint32_t> lastError; // checked when set
};

std::vector<LifeCase> LifeCases()
{
    TScript noRights = Nt();
    noRights.ManagerRefused = true;
    TScript registered = Nt();
    registered.ServiceRegistered = true;
    TScript noLibrary = Nt();
    noLibrary.LibraryLoads = false;
    TScript missingEntry = Nt();
    missingEntry.MissingEntry = "DeleteService";
    TScript driverFails = Nt();
    driverFails.DeviceAfterStart = false;
    TScript win9xDevice = Win9x();
    win9xDevice.DeviceOpens = true;

    return {
        {"device opens at once", NtWithDevice(), true, false, kFirstOpen, {"CloseDevice"}, {}},
        {"9x without device", Win9x(), true, false, kFirstOpen, {}, {}},
        {"9x with device", win9xDevice, true, false, kFirstOpen, {"CloseDevice"}, {}},
        {"create, start, delete", Nt(), true, true,
            Join({kFirstOpen, kResolve, {"OpenSCManager F003F", kCreate}, kStart, kSecondOpen}),
            Join({{"CloseDevice"}, kDelete}), {}},
        {"service exists: open, start, delete", registered, true, true,
            Join({kFirstOpen, kResolve,
                {"OpenSCManager F003F", kCreate, "OpenService manager lptwdmio F01FF"}, kStart, kSecondOpen}),
            Join({{"CloseDevice"}, kDelete}), {}},
        {"no right to the service manager", noRights, false, false,
            Join({kFirstOpen, kResolve, {"OpenSCManager F003F"}, kSecondOpen}), {"CloseLibrary"},
            SCRIPT_FILE_NOT_FOUND},
        {"no service library", noLibrary, false, false,
            Join({kFirstOpen, {"OpenLibrary ADVAPI32.DLL"}, kSecondOpen}), {}, SCRIPT_FILE_NOT_FOUND},
        {"library lacks an entry point", missingEntry, false, false,
            Join({kFirstOpen, kResolve, kSecondOpen}), {"CloseLibrary"}, SCRIPT_FILE_NOT_FOUND},
        {"service starts but no device comes", driverFails, false, true,
            Join({kFirstOpen, kResolve, {"OpenSCManager F003F", kCreate}, kStart, kSecondOpen}), kDelete,
            SCRIPT_FILE_NOT_FOUND},
    };
}

} // namespace

TEST(LptConnection, CreateAndDestroyTouchTheSystemInOrder)
{
    for (const LifeCase &c : LifeCases()) {
        SCOPED_TRACE(c.name);
        ScriptedSystem system(c.script);
        const bool serviceBefore = c.script.ServiceRegistered;
        {
            TLptPortConnection lpt(system);
            EXPECT_EQ(lpt.IsReady(), c.ready);
            EXPECT_EQ(lpt.ServiceStarted(), c.serviceStarted);
            EXPECT_EQ(lpt.IsNT(), c.script.PlatformId == PLATFORM_WIN32_NT);
            EXPECT_EQ(system.SystemCalls(), c.create);
            if (c.lastError) {
                EXPECT_EQ(system.LastErrorCode(), *c.lastError);
            }
            system.ClearCalls();
        }
        EXPECT_EQ(system.SystemCalls(), c.destroy);
        // Whatever the object opened or loaded it gave back, and it left the
        // service database as it found it.
        EXPECT_FALSE(system.DeviceOpen());
        EXPECT_FALSE(system.LibraryLoaded());
        EXPECT_EQ(system.OpenScHandles(), 0);
        EXPECT_EQ(system.ServiceExists(), serviceBefore && !c.serviceStarted);
    }
}

TEST(LptConnection, DriverPathIsTheProgramFolderAndDriverFile)
{
    ScriptedSystem system(Nt());
    TLptPortConnection lpt(system);
    EXPECT_EQ(lpt.DriverPath(), "C:\\Kvelto\\LPTWDMIO.SYS");
}

TEST(LptConnection, ConstructionProbesEveryPortOnAReadyObject)
{
    ScriptedSystem system(NtWithDevice());
    system.Ports().SetFlags(2, 0); // no port at 0x378
    TLptPortConnection lpt(system);
    EXPECT_TRUE(lpt.Lpt1Present());
    EXPECT_FALSE(lpt.Lpt2Present());
    EXPECT_TRUE(lpt.Lpt3Present());
}

TEST(LptConnection, NotReadyObjectPerformsNoIo)
{
    TScript script = Nt();
    script.ManagerRefused = true;
    ScriptedSystem system(script);
    TLptPortConnection lpt(system);
    ASSERT_FALSE(lpt.IsReady());
    EXPECT_FALSE(lpt.Lpt1Present() || lpt.Lpt2Present() || lpt.Lpt3Present());
    system.ClearCalls();

    TPortPair pairs[2] = {{0x20, 0x11}, {0x22, 0x33}};
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT2, REG_DATA), 0);
    EXPECT_FALSE(lpt.WriteRegister(PORT_LPT2, REG_CONTROL, 0x2B));
    EXPECT_FALSE(lpt.ReadRegisters(pairs, 2));
    EXPECT_FALSE(lpt.WriteRegisters(pairs, 2));
    EXPECT_FALSE(lpt.IsPortPresent(PORT_LPT2));
    EXPECT_FALSE(lpt.IsBidirectional(PORT_LPT2));
    EXPECT_EQ(pairs[0].Value, 0x11);
    EXPECT_EQ(pairs[1].Value, 0x33);
    EXPECT_TRUE(system.Calls().empty());
}

TEST(LptConnection, BatchOfNoPairsIsRefusedUntouched)
{
    ScriptedSystem system(NtWithDevice());
    TLptPortConnection lpt(system);
    system.ClearCalls();
    TPortPair pair{0x20, 0x77};
    EXPECT_FALSE(lpt.ReadRegisters(&pair, 0));
    EXPECT_FALSE(lpt.WriteRegisters(&pair, 0));
    EXPECT_FALSE(lpt.ReadRegisters(&pair, -1));
    EXPECT_EQ(pair.Value, 0x77);
    EXPECT_TRUE(system.Calls().empty());
    EXPECT_EQ(system.Ports().Latch(2), 0);
}

TEST(LptConnection, BatchIsOneRequestServedInOrder)
{
    ScriptedSystem system(NtWithDevice());
    TLptPortConnection lpt(system);
    system.ClearCalls();
    TPortPair writes[] = {{0x20, 0x01}, {0x20, 0x02}, {0x32, 0x24}};
    ASSERT_TRUE(lpt.WriteRegisters(writes, 3));
    TPortPair reads[] = {{0x20, 0}, {0x21, 0}, {0x32, 0}};
    ASSERT_TRUE(lpt.ReadRegisters(reads, 3));
    EXPECT_EQ(reads[0].Value, 0x02); // the later write won
    EXPECT_EQ(reads[1].Value, 0x78);
    EXPECT_EQ(reads[2].Value, 0x24);
    EXPECT_EQ(system.Calls(),
        (Calls{"SetLastError 0", "DeviceControl 220060 6", "SetLastError 0", "DeviceControl 220050 6"}));
}

TEST(LptConnection, RefusedRequestReadsZero)
{
    TScript script = NtWithDevice();
    script.RequestsFail = true;
    ScriptedSystem system(script);
    TLptPortConnection lpt(system);
    ASSERT_TRUE(lpt.IsReady());
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT2, REG_STATUS), 0); // the port holds 0x78
    EXPECT_FALSE(lpt.WriteRegister(PORT_LPT2, REG_DATA, 0x55));
    EXPECT_FALSE(lpt.Lpt1Present() || lpt.Lpt2Present() || lpt.Lpt3Present());
}

TEST(LptConnection, DriverRefusesAPortItDoesNotKnow)
{
    ScriptedSystem system(NtWithDevice());
    TLptPortConnection lpt(system);
    TPortPair pairs[] = {{0x20, 0}, {0x40, 0}};
    EXPECT_FALSE(lpt.ReadRegisters(pairs, 2));
    EXPECT_NE(system.LastErrorCode(), 0u);
    EXPECT_EQ(lpt.ReadRegister(0x00, REG_DATA), 0);
}

TEST(LptConnection, DirectPathAddresses)
{
    const struct {
        std::uint8_t address;
        std::uint16_t io;
    } cases[] = {
        {0x12, 0x3BE},
        {0x20, 0x378},
        {0x31, 0x279},
        {0x10, 0x3BC},
        {0x22, 0x37A},
        {0x00, 0x278},
        {0x02, 0x27A},
        {0x41, 0x279},
        {0xF0, 0x278},
        {0x57, 0x27F},
        {0x18, 0x3BC},
        {0x2A, 0x37A},
        {0x3F, 0x27F},
        {0x19, 0x3BD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << int(c.address));
        EXPECT_EQ(TLptPortConnection::DirectAddress(c.address), c.io);
    }
}

TEST(LptConnection, Win9xReachesRegistersByProcessorIo)
{
    ScriptedSystem system(Win9x());
    TLptPortConnection lpt(system);
    ASSERT_TRUE(lpt.IsReady());
    EXPECT_TRUE(lpt.Lpt1Present() && lpt.Lpt2Present() && lpt.Lpt3Present());
    system.ClearCalls();

    EXPECT_TRUE(lpt.WriteRegister(PORT_LPT2, REG_DATA, 0x5A));
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT1, REG_CONTROL), 0x00);
    EXPECT_EQ(lpt.ReadRegister(PORT_LPT3, REG_STATUS), 0x78);
    TPortPair pairs[] = {{0x20, 0}, {0x0A, 0}};
    EXPECT_TRUE(lpt.ReadRegisters(pairs, 2));
    EXPECT_EQ(pairs[0].Value, 0x5A);
    EXPECT_EQ(
        system.Calls(), (Calls{"PortOut 378 5A", "PortIn 3BE", "PortIn 279", "PortIn 378", "PortIn 27A"}));
}

TEST(LptConnection, NtNeverExecutesProcessorIo)
{
    ScriptedSystem system(NtWithDevice());
    TLptPortConnection lpt(system);
    system.ClearCalls();
    EXPECT_EQ(lpt.PortIn(0x378), 0);
    lpt.PortOut(0x378, 0x55);
    EXPECT_TRUE(system.Calls().empty());
}

TEST(LptConnection, PresenceTestRestoresTheDataRegister)
{
    for (const TScript &script : {NtWithDevice(), Win9x()}) {
        for (const std::uint8_t saved : {0x00, 0x5A, 0xFF}) {
            SCOPED_TRACE(testing::Message()
                << "platform " << script.PlatformId << " data 0x" << std::hex << int(saved));
            ScriptedSystem system(script);
            TLptPortConnection lpt(system);
            lpt.WriteRegister(PORT_LPT2, REG_DATA, saved);
            EXPECT_TRUE(lpt.IsPortPresent(PORT_LPT2));
            EXPECT_EQ(system.Ports().Latch(2), saved);
        }
    }
}

TEST(LptConnection, DirectionTestRestoresTheControlRegister)
{
    const struct {
        std::uint8_t flags;
        std::uint8_t saved;
        bool bidirectional;
    } cases[] = {
        {PORT_FLAG_PRESENT | PORT_FLAG_BIDIR, 0x0B, true},
        {PORT_FLAG_PRESENT | PORT_FLAG_BIDIR, 0x2B, true},
        {PORT_FLAG_PRESENT | PORT_FLAG_BIDIR, 0x00, true},
        {PORT_FLAG_PRESENT, 0x0B, false},
        {PORT_FLAG_PRESENT, 0x04, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(
            testing::Message() << "flags " << int(c.flags) << " control 0x" << std::hex << int(c.saved));
        ScriptedSystem system(NtWithDevice());
        system.Ports().SetFlags(3, c.flags);
        TLptPortConnection lpt(system);
        lpt.WriteRegister(PORT_LPT3, REG_CONTROL, c.saved);
        EXPECT_EQ(lpt.IsBidirectional(PORT_LPT3), c.bidirectional);
        EXPECT_EQ(system.Ports().Control(3), c.saved);
    }
}

TEST(LptConnection, PortWithDataLinesAsInputsIsPresentByItsControlRegister)
{
    ScriptedSystem system(NtWithDevice());
    TLptPortConnection lpt(system);
    lpt.WriteRegister(PORT_LPT2, REG_CONTROL, 0x2B);
    system.Ports().SetInputs(2, 0x00); // every contact closed
    system.ClearCalls();

    EXPECT_TRUE(lpt.IsPortPresent(PORT_LPT2));
    // Save, then 0x00 echoes (the inputs are low), 0x55 does not, 0xAA is
    // still written but not read back, the saved value is restored, and
    // the control register decides.
    Calls requests;
    for (const std::string &call : system.Calls())
        if (call.rfind("DeviceControl", 0) == 0)
            requests.push_back(call.substr(14, 6));
    EXPECT_EQ(
        requests, (Calls{"220050", "220060", "220050", "220060", "220050", "220060", "220060", "220050"}));
}

TEST(LptConnection, MissingPortIsAbsent)
{
    ScriptedSystem system(NtWithDevice());
    system.Ports().SetFlags(1, 0);
    TLptPortConnection lpt(system);
    EXPECT_FALSE(lpt.IsPortPresent(PORT_LPT1));
    EXPECT_FALSE(lpt.IsBidirectional(PORT_LPT1));
}
