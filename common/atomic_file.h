#pragma once
// Replacing a file whole: the new content goes into a file beside it, is
// synced, renamed over the old one, and the folder is synced, so a kill or a
// power cut at any moment leaves either the old content or the new.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kvelto
{

struct FileResult {
    bool ok = false;
    std::string reason; // the operating system's words when not ok
};

// The file afterwards holds exactly `bytes`, with permission `mode` (0600 by
// default: these files hold numbers and secrets), or on failure what it held
// before. The new file is written as "<path>.XXXXXX" and removed on failure.
FileResult replaceFile(const std::string &path, std::string_view bytes, mode_t mode = 0600);

// Syncs the folder holding `path`, so that a rename or a new name in it
// survives a power cut. A file system that cannot sync folders is no failure.
FileResult syncFolderOf(const std::string &path);

// Removes what replacements of `path` killed half-way left beside it: regular
// files named exactly "<name>.XXXXXX" (six letters or digits). Returns how
// many went.
int removeLeftovers(const std::string &path);

} // namespace kvelto
