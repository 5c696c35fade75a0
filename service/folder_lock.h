#pragma once
// One controller per folder, and no settings change under a running one. A
// running Kvelto holds its folder's lock exclusively for as long as it runs:
// a second program started on the same folder would guard the same premises
// and send every message twice, so it refuses. --set holds the lock shared
// for the moment it writes: a running program writes back the settings it
// loaded at every exit, so a change made under it would be lost, and --set
// refuses while one runs. The lock goes with the process, a kill included.

#include <string>

namespace kvelto::service
{

class FolderLock
{
public:
    enum class Kind {
        // The running program: refused at once while another program holds
        // the folder; waits out a --set under way (a moment).
        Program,
        // --set: refused at once while a program holds the folder.
        Settings,
    };

    FolderLock(const std::string &folder, Kind kind);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool ok() const { return held_; }
    // Another process holds the lock (as opposed to a folder that failed to open).
    bool busy() const { return busy_; }
    const std::string &reason() const { return reason_; }

private:
    int fd_ = -1;
    bool held_ = false;
    bool busy_ = false;
    std::string reason_;
};

} // namespace kvelto::service
