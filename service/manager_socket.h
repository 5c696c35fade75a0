#pragma once
// The service manager's notification socket, kept connected: what the tick
// tells it (the watchdog's ping, a new state) is then one send that never
// waits, where sd_notify makes a socket for each message (ten system calls)
// and waits while the manager's queue is full. A message that finds the
// queue full is lost; the next ping comes a quarter of the watchdog's
// interval later.

#include <cstddef>

namespace kvelto::service
{

class ManagerSocket
{
public:
    ManagerSocket() = default;
    ~ManagerSocket();
    ManagerSocket(const ManagerSocket &) = delete;
    ManagerSocket &operator=(const ManagerSocket &) = delete;

    // NOTIFY_SOCKET's value: a socket's path, or with '@' an abstract name.
    // False for any other kind of address, which only sd_notify knows.
    bool open(const char *address);
    bool isOpen() const { return fd_ >= 0; }

    // False when the message did not go. A manager that made its socket
    // anew (after a re-execution) is connected to again, once.
    bool send(const char *message, std::size_t size);

private:
    bool connect();

    int fd_ = -1;
    char address_[108] = {}; // sun_path
    unsigned addressSize_ = 0; // of the whole address, family included
};

} // namespace kvelto::service
