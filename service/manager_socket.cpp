#include "service/manager_socket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvelto::service
{

ManagerSocket::~ManagerSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ManagerSocket::open(const char *address)
{
    if (!address || (address[0] != '/' && address[0] != '@'))
        return false;
    const std::size_t length = std::strlen(address);
    if (length < 2 || length > sizeof address_)
        return false;
    std::memcpy(address_, address, length);
    if (address_[0] == '@')
        address_[0] = '\0';
    addressSize_ = unsigned(offsetof(sockaddr_un, sun_path) + length + (address[0] == '/' ? 1 : 0));
    if (addressSize_ > sizeof(sockaddr_un))
        return false;
    return connect();
}

bool ManagerSocket::connect()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return false;
    sockaddr_un to = {};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address_, addressSize_ - offsetof(sockaddr_un, sun_path));
    if (::connect(fd_, reinterpret_cast<const sockaddr *>(&to), socklen_t(addressSize_)) == 0)
        return true;
    ::close(fd_);
    fd_ = -1;
    return false;
}

bool ManagerSocket::send(const char *message, std::size_t size)
{
    if (fd_ < 0 && !connect())
        return false;
    if (::send(fd_, message, size, MSG_NOSIGNAL) == ssize_t(size))
        return true;
    // A full queue loses this message; a socket gone is looked for again.
    if (errno == EAGAIN || errno == EWOULDBLOCK || !connect())
        return false;
    return ::send(fd_, message, size, MSG_NOSIGNAL) == ssize_t(size);
}

} // namespace kvelto::service
