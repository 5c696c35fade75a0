#pragma once
// A running Kvelto holds a shared lock on its folder for as long as it runs;
// --set takes it exclusively. A running program writes back the settings it
// loaded at every exit, so a change made under it would be lost: --set
// refuses while one runs. The lock goes with the process, a kill included.

#include <string>

namespace kvelto::service
{

class FolderLock
{
public:
    enum class Kind { Shared, Exclusive };

    // A shared lock waits while an exclusive one is held (a --set takes a
    // moment); an exclusive lock never waits. ok() tells whether it was had.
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
