#include "settings/settings_file.h"
#include "settings_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvelto;
using namespace kvelto::testing;
namespace fs = std::filesystem;

namespace
{

std::vector<std::uint8_t> encoded(const TSettingsRecord &r)
{
    const TSettingsBytes b = encodeSettings(r);
    return {b.begin(), b.end()};
}

TSettingsRecord changedRecord()
{
    TSettingsRecord r = designRecord();
    r.Login = "newlogin";
    r.Phone[2] = "(912)555-0101";
    r.SavedState = 3;
    return r;
}

mode_t modeOf(const fs::path &p)
{
    struct stat st = {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

class SettingsFile : public ::testing::Test
{
protected:
    TempDir dir;
    fs::path file = dir / "Kvelto.ini";
    std::vector<std::uint8_t> design = encoded(designRecord());

    void expectUntouched(const std::vector<std::uint8_t> &old)
    {
        EXPECT_EQ(readFileBytes(file), old);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"Kvelto.ini"}) << "stray file left";
    }
};

} // namespace

TEST_F(SettingsFile, MissingFile)
{
    const TLoadResult r = loadSettings(file);
    EXPECT_EQ(r.kind, TLoadKind::Missing);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.record, TSettingsRecord{});
    EXPECT_EQ(r.reason, "No such file or directory");
}

TEST_F(SettingsFile, LoadsTheFirstBytesOfWhatIsThere)
{
    std::vector<std::uint8_t> content = design;
    content.resize(300, 0x77);
    const struct {
        std::size_t size;
        TLoadKind kind;
        std::size_t length;
    } cases[] = {
        {0, TLoadKind::Short, 0},
        {100, TLoadKind::Short, 100},
        {223, TLoadKind::Short, 223},
        {224, TLoadKind::Loaded, 224},
        {300, TLoadKind::Loaded, 224},
    };
    for (const auto &c : cases) {
        writeFileBytes(file, {content.begin(), content.begin() + c.size});
        ::chmod(file.c_str(), 0600);
        const TLoadResult r = loadSettings(file);
        EXPECT_EQ(r.kind, c.kind) << c.size;
        EXPECT_EQ(r.length, c.length) << c.size;
        EXPECT_EQ(r.record, decodeSettings(std::span(design).first(c.length))) << c.size;
        EXPECT_TRUE(r.reason.empty());
    }
    // The 100-byte file: its bytes stay, the rest of the record is 0.
    writeFileBytes(file, {content.begin(), content.begin() + 100});
    const TLoadResult r = loadSettings(file);
    EXPECT_EQ(r.record.LptPort, "$278");
    EXPECT_EQ(r.record.FormLeft, 207);
    EXPECT_EQ(r.record.InpMode, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(r.record.TestPhone, "");
}

TEST_F(SettingsFile, FileThatIsThereButDoesNotOpen)
{
    const struct {
        const char *what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"read-only",
            [&] {
                writeFileBytes(file, design);
                ::chmod(file.c_str(), 0444);
            },
            "Permission denied"},
        {"owner read only",
            [&] {
                writeFileBytes(file, design);
                ::chmod(file.c_str(), 0400);
            },
            "Permission denied"},
        {"unreadable",
            [&] {
                writeFileBytes(file, design);
                ::chmod(file.c_str(), 0200);
            },
            "Permission denied"},
        {"a folder", [&] { fs::create_directory(file); }, "Is a directory"},
    };
    for (const auto &c : cases) {
        fs::remove_all(file);
        c.make();
        const TLoadResult r = loadSettings(file);
        EXPECT_EQ(r.kind, TLoadKind::CannotOpen) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(r.record, TSettingsRecord{}) << c.what;
        EXPECT_FALSE(exitSaveMayWrite(r.kind, false)) << c.what;
    }
}

TEST_F(SettingsFile, SaveThenLoad)
{
    const TSaveResult s = saveSettings(changedRecord(), file);
    ASSERT_TRUE(s.ok) << s.reason;
    EXPECT_EQ(readFileBytes(file), encoded(changedRecord()));
    const TLoadResult r = loadSettings(file);
    EXPECT_EQ(r.kind, TLoadKind::Loaded);
    EXPECT_EQ(r.record, changedRecord());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Kvelto.ini"});
}

TEST_F(SettingsFile, LongerFileSavedAsExactlyTheRecord)
{
    std::vector<std::uint8_t> content = design;
    content.resize(300, 0x77);
    writeFileBytes(file, content);
    const TLoadResult r = loadSettings(file);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(saveSettings(r.record, file).ok);
    EXPECT_EQ(fs::file_size(file), 224u);
    EXPECT_EQ(readFileBytes(file), design);
}

TEST_F(SettingsFile, ShortFileGoesThroughTheExitSave)
{
    writeFileBytes(file, {design.begin(), design.begin() + 100});
    TLoadResult r = loadSettings(file);
    ASSERT_EQ(r.kind, TLoadKind::Short);
    ASSERT_TRUE(exitSaveMayWrite(r.kind, false));
    r.record.FormLeft = 300;
    r.record.FormTop = 40;
    ASSERT_TRUE(saveSettings(r.record, file).ok);

    std::vector<std::uint8_t> expected(design.begin(), design.begin() + 100);
    expected.resize(224, 0);
    expected[0] = 44; // 300
    expected[1] = 1;
    expected[4] = 40;
    EXPECT_EQ(readFileBytes(file), expected);
}

TEST(SettingsExitSave, WritesUnlessAFileThereDidNotOpen)
{
    const struct {
        TLoadKind loaded;
        bool savedSinceLoad;
        bool writes;
    } cases[] = {
        {TLoadKind::Loaded, false, true},
        {TLoadKind::Missing, false, true},
        {TLoadKind::Short, false, true},
        {TLoadKind::CannotOpen, false, false},
        {TLoadKind::CannotOpen, true, true},
        {TLoadKind::Loaded, true, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exitSaveMayWrite(c.loaded, c.savedSinceLoad), c.writes)
            << int(c.loaded) << " " << c.savedSinceLoad;
}

TEST_F(SettingsFile, ReadOnlyFileIsNotReplaced)
{
    for (mode_t mode : {0444, 0400, 0555}) {
        writeFileBytes(file, design);
        ::chmod(file.c_str(), mode);
        const TSaveResult s = saveSettings(changedRecord(), file);
        EXPECT_FALSE(s.ok) << std::oct << mode;
        EXPECT_EQ(s.reason, "Permission denied");
        expectUntouched(design);
        EXPECT_EQ(modeOf(file), mode);
        ::chmod(file.c_str(), 0600);
    }
}

TEST_F(SettingsFile, FolderOfThatNameIsNotReplaced)
{
    fs::create_directory(file);
    const TSaveResult s = saveSettings(changedRecord(), file);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.reason, "Is a directory");
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Kvelto.ini"});
}

TEST_F(SettingsFile, FolderThatCannotTakeTheFile)
{
    writeFileBytes(dir / "plain", design);
    const struct {
        fs::path path;
        std::string reason;
    } cases[] = {
        {dir / "plain" / "Kvelto.ini", "Not a directory"},
        {dir / "absent" / "Kvelto.ini", "No such file or directory"},
    };
    for (const auto &c : cases) {
        const TSaveResult s = saveSettings(changedRecord(), c.path);
        EXPECT_FALSE(s.ok) << c.path;
        EXPECT_EQ(s.reason, c.reason) << c.path;
    }
    EXPECT_EQ(readFileBytes(dir / "plain"), design);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plain"});
}

TEST_F(SettingsFile, FolderWithoutWriteAccess)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which ignores folder permissions; "
                        "FolderThatCannotTakeTheFile covers a folder the OS refuses";
    writeFileBytes(file, design);
    ::chmod(dir.path().c_str(), 0500);
    const TSaveResult s = saveSettings(changedRecord(), file);
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.reason, "Permission denied");
    expectUntouched(design);
}

TEST_F(SettingsFile, OwnerOnlyAfterEverySave)
{
    const mode_t oldMask = ::umask(022);
    ASSERT_TRUE(saveSettings(designRecord(), file).ok);
    EXPECT_EQ(modeOf(file), 0600u) << "created";
    for (mode_t wider : {0644, 0666, 0604}) {
        ::chmod(file.c_str(), wider);
        ASSERT_TRUE(saveSettings(changedRecord(), file).ok);
        EXPECT_EQ(modeOf(file), 0600u) << "replaced a file of mode " << std::oct << wider;
    }
    ::umask(oldMask);
}

TEST_F(SettingsFile, SaveStoppedBeforeTheRenameLeavesTheOldFile)
{
    writeFileBytes(file, design);
    {
        TSettingsSave save(file);
        const TSaveResult w = save.write(changedRecord());
        ASSERT_TRUE(w.ok) << w.reason;
        const fs::path pending = save.pendingPath();
        ASSERT_FALSE(pending.empty());
        EXPECT_EQ(pending.parent_path(), dir.path());
        EXPECT_EQ(readFileBytes(pending), encoded(changedRecord()));
        EXPECT_EQ(modeOf(pending), 0600u);
        // The point where a crash or a power cut may come: the old file stands.
        EXPECT_EQ(readFileBytes(file), design);
        EXPECT_EQ(loadSettings(file).record, designRecord());
    }
    expectUntouched(design); // dropped without commit(): the new file is gone

    TSettingsSave save(file);
    ASSERT_TRUE(save.write(changedRecord()).ok);
    const TSaveResult c = save.commit();
    ASSERT_TRUE(c.ok) << c.reason;
    EXPECT_TRUE(save.pendingPath().empty());
    EXPECT_EQ(readFileBytes(file), encoded(changedRecord()));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Kvelto.ini"});
    EXPECT_FALSE(save.commit().ok) << "nothing left to commit";
}

TEST_F(SettingsFile, WriteRefusedByTheSystem)
{
    // A file size limit makes the kernel itself refuse the write past 100 bytes.
    writeFileBytes(file, design);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const TSaveResult s = saveSettings(changedRecord(), file);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.reason, "File too large");
    expectUntouched(design);
}

namespace
{

// Injected calls: a full disk cannot be had on demand.
int g_calls = 0;
int g_failAt = 0; // the call that fails, counted from 1
int g_errno = 0;

ssize_t failingWrite(int fd, const void *data, std::size_t size)
{
    if (++g_calls == g_failAt) {
        errno = g_errno;
        return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, 100));
}

int failingFsync(int fd)
{
    if (++g_calls == g_failAt) {
        errno = g_errno;
        return -1;
    }
    return ::fsync(fd);
}

} // namespace

TEST_F(SettingsFile, DiskFailuresKeepTheOldFile)
{
    const struct {
        const char *what;
        TSaveIo io;
        int failAt;
        int err;
        std::string reason;
        bool newInPlace;
    } cases[] = {
        {"first write", {failingWrite, nullptr}, 1, ENOSPC, "No space left on device", false},
        {"write after a part", {failingWrite, nullptr}, 2, ENOSPC, "No space left on device", false},
        {"interrupted write", {failingWrite, nullptr}, 2, EINTR, "", true},
        {"file sync", {nullptr, failingFsync}, 1, ENOSPC, "No space left on device", false},
        {"file sync I/O", {nullptr, failingFsync}, 1, EIO, "Input/output error", false},
        // After the rename the new record is in place but not known to be on disk.
        {"folder sync", {nullptr, failingFsync}, 2, EIO, "Input/output error", true},
        {"folder sync unsupported", {nullptr, failingFsync}, 2, EINVAL, "", true},
        {"nothing fails", {failingWrite, failingFsync}, 0, 0, "", true},
    };
    for (const auto &c : cases) {
        writeFileBytes(file, design);
        ::chmod(file.c_str(), 0600);
        g_calls = 0;
        g_failAt = c.failAt;
        g_errno = c.err;
        const TSaveResult s = saveSettings(changedRecord(), file, c.io);
        EXPECT_EQ(s.ok, c.reason.empty()) << c.what;
        EXPECT_EQ(s.reason, c.reason) << c.what;
        EXPECT_EQ(readFileBytes(file), c.newInPlace ? encoded(changedRecord()) : design) << c.what;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"Kvelto.ini"}) << c.what;
    }
}

TEST_F(SettingsFile, DefaultNameInTheWorkingFolder)
{
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const TSaveResult s = saveSettings(designRecord());
    const TLoadResult r = loadSettings();
    fs::current_path(before);

    ASSERT_TRUE(s.ok) << s.reason;
    EXPECT_EQ(readFileBytes(file), design);
    EXPECT_EQ(r.kind, TLoadKind::Loaded);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Kvelto.ini"});
}

TEST_F(SettingsFile, LeftoversOfKilledSavesAreRemovedAndNothingElse)
{
    writeFileBytes(file, design);
    // Saves killed between writing the new file and the rename, for real.
    for (int i = 0; i < 3; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TSettingsSave save(file);
            if (save.write(changedRecord()).ok)
                ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    std::vector<std::string> leftovers = dir.names();
    leftovers.erase(std::remove(leftovers.begin(), leftovers.end(), "Kvelto.ini"), leftovers.end());
    ASSERT_EQ(leftovers.size(), 3u);
    for (const std::string &name : leftovers)
        EXPECT_EQ(readFileBytes(dir / name), encoded(changedRecord())) << name;

    // Names a save never makes, and a folder that looks like one.
    const std::vector<std::string> others = {"Kvelto.ini.bak", "Kvelto.ini.12345", "Kvelto.ini.1234567",
        "Kvelto.ini.ab-cde", "Kvelto.log", "Other.ini.Ab12Cd", "Kvelto.iniAb12Cd"};
    for (const std::string &name : others)
        writeFileBytes(dir / name, design);
    fs::create_directory(dir / "Kvelto.ini.Folder");

    EXPECT_EQ(removeSaveLeftovers(file), 3);
    std::vector<std::string> expected = others;
    expected.push_back("Kvelto.ini");
    expected.push_back("Kvelto.ini.Folder");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(readFileBytes(file), design);
    EXPECT_EQ(removeSaveLeftovers(file), 0);
}
