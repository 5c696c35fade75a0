#pragma once
// Reading and writing the settings file. Nothing here throws: every operation
// says by its result what happened, with the operating system's reason text.
//
// The exit save after a failed load: when a file of that name existed at
// start but could not be opened (TLoadKind::CannotOpen: unreadable, read-only,
// a folder, ...), the record holds no loaded values, and writing it at exit
// would put an empty record in place of the stored settings. The window keeps
// the load's kind and whether a save succeeded since, and asks
// exitSaveMayWrite() before the exit save; when it answers false the exit
// save writes nothing, and the window closes as usual. A file that was
// missing or short follows the normal path (a short file's bytes were
// loaded). A button save is the user's own choice and always writes; once one
// succeeded the record is the user's, and the exit save writes again.

#include "common/atomic_file.h"
#include "settings/settings_record.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace kvelto
{

inline constexpr char SETTINGS_FILE_NAME[] = "Kvelto.ini";

enum class TLoadKind : std::uint8_t {
    Loaded, // 224 bytes read
    Missing, // no file of that name
    CannotOpen, // a file is there but could not be opened or read
    Short, // fewer than 224 bytes: those were loaded, the rest is 0
};

struct TLoadResult {
    TLoadKind kind = TLoadKind::Missing;
    TSettingsRecord record; // what was read; all 0 when nothing was
    std::size_t length = 0; // bytes read
    std::string reason; // the OS reason when the file did not open
    bool ok() const { return kind == TLoadKind::Loaded; }
};

// Opens the file for reading and writing and reads its first 224 bytes. A
// file without read and write permission for its owner does not load, even
// for a process that could open it anyway (root).
TLoadResult loadSettings(const std::string &path = SETTINGS_FILE_NAME);

struct TSaveResult {
    bool ok = false;
    std::string reason; // the OS reason when not ok
};

// The system calls a save goes through; empty ones are the real calls. Tests
// put failing ones in their place (a full disk cannot be had on demand).
struct TSaveIo {
    ssize_t (*write)(int fd, const void *data, std::size_t size) = nullptr;
    int (*fsync)(int fd) = nullptr;
};

// A save in two steps: write() puts the record into a new file beside the
// settings file (mode 0600, synced to disk); commit() renames it over the
// settings file and syncs the folder. Until commit() the old file stands
// untouched; a save dropped before commit() removes its new file. A crash at
// any point leaves the old record or the new one, at worst with a stray
// "Kvelto.ini.XXXXXX" beside it.
class TSettingsSave
{
public:
    explicit TSettingsSave(std::string path = SETTINGS_FILE_NAME, TSaveIo io = {});
    ~TSettingsSave();
    TSettingsSave(const TSettingsSave &) = delete;
    TSettingsSave &operator=(const TSettingsSave &) = delete;

    // Fails with "Permission denied" when the settings file has no write
    // permission for its owner (a file the user made read-only is kept,
    // though a rename would replace it).
    TSaveResult write(const TSettingsRecord &record);
    // Only after a successful write(). A failure to sync the folder after the
    // rename is reported although the new file is already in place.
    TSaveResult commit();

    // The new file while it waits for commit(); empty otherwise.
    const std::string &pendingPath() const { return m_temp; }

private:
    void discard();

    std::string m_path;
    TSaveIo m_io;
    std::string m_temp;
};

// Both steps: the file afterwards holds exactly the 224 bytes of the record,
// or, on failure, what it held before.
TSaveResult saveSettings(
    const TSettingsRecord &record, const std::string &path = SETTINGS_FILE_NAME, TSaveIo io = {});

// Removes what saves left behind when a kill or a power cut came between
// writing the new file and renaming it: regular files named after the
// settings file, a dot and six letters or digits, as a save names its new
// file. Each holds the password. Other files are left alone. Returns how
// many were removed.
inline int removeSaveLeftovers(const std::string &path = SETTINGS_FILE_NAME)
{
    return removeLeftovers(path);
}

// Whether the exit save may write the record (see the top of this file).
constexpr bool exitSaveMayWrite(TLoadKind loaded, bool savedSinceLoad)
{
    return loaded != TLoadKind::CannotOpen || savedSinceLoad;
}

} // namespace kvelto
