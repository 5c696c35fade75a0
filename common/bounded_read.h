#pragma once
// Reading a file of the program's folder, which may be anything at all: a
// FIFO or a device would block the read or hand out bytes for ever, a file
// of gigabytes would fill the memory. Every file the program reads is opened
// here without waiting for a writer (O_NONBLOCK) or taking a terminal
// (O_NOCTTY), used only when it is a regular file, and read no further than
// its caller's limit.

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace kvelto
{

struct BoundedRead {
    enum class Status {
        Read, // bytes holds the file, or its first `cap` bytes (see whole)
        Missing, // no file of that name
        NotRegular, // a FIFO, a device, a folder, a socket: not opened for reading
        Failed, // could not be opened or read; error says why
    };
    Status status = Status::Missing;
    std::string bytes;
    // False when the file holds more than the limit: bytes is its beginning.
    bool whole = true;
    int error = 0; // errno when Failed
    mode_t mode = 0; // the file's type and permissions when it was opened

    bool read() const { return status == Status::Read; }
    // The system's words for a failure, or what a non-regular file is.
    std::string reason() const;
};

// Opens path with flags (O_RDONLY, O_RDWR, O_WRONLY | O_APPEND | O_CREAT) plus O_NONBLOCK, O_NOCTTY and
// O_CLOEXEC, and keeps it only when it is a regular file. Returns the
// descriptor, or -1 with errno set (EINVAL: not a regular file, whose kind
// then is in *st).
int openRegularFile(const std::string &path, int flags, struct stat *st, mode_t createMode = 0600);
// The words of BoundedRead::reason for errno and the file's type.
std::string openFailure(int error, mode_t mode);

// At most cap bytes of the file at path.
BoundedRead readBounded(const std::string &path, std::size_t cap);

} // namespace kvelto
