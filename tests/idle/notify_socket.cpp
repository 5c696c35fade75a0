/*
 * Binds a non-blocking datagram socket to a path and tallies the messages sent there. The count
 * and the ready flag change only in drain(), so the owner has to call it regularly; the destructor
 * removes the name that bind() made.
 */
#include "notify_socket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvelto::idle
{

NotifySocket::NotifySocket(const std::string &path)
    : path_(path)
    , fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "idle_meter: no notification socket %s\n", path.c_str());
        std::exit(1);
    }
    // The extra byte is the terminating null, which the size check left room for.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::perror("idle_meter: notification socket");
        std::exit(1);
    }
}

NotifySocket::~NotifySocket()
{
    ::close(fd_);
    ::unlink(path_.c_str());
}

void NotifySocket::drain()
{
    char message[4096];
    for (;;) {
        // One byte stays free for the null that strstr needs; an empty queue gives -1 and ends the
        // loop.
        const ssize_t n = ::recv(fd_, message, sizeof message - 1, 0);
        if (n < 0)
            return;
        message[n] = '\0';
        if (std::strstr(message, "WATCHDOG=1"))
            ++pings_;
        if (std::strstr(message, "READY=1"))
            ready_ = true;
    }
}

} // namespace kvelto::idle
