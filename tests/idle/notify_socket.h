#pragma once
// The service manager's side of the notification socket, as systemd gives it
// to a service of Type=notify with a watchdog: the meter runs the service
// mode with it, so the program pings as it does under systemd, and counts
// the pings. The socket is read often enough that the program's sends never
// find its queue full.

#include <chrono>
#include <string>

namespace kvelto::idle
{

class NotifySocket
{
public:
    explicit NotifySocket(const std::string &path);
    ~NotifySocket();
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    const std::string &path() const { return path_; }
    // Takes what has come; counts the watchdog's pings and notes READY=1.
    void drain();
    long pings() const { return pings_; }
    bool ready() const { return ready_; }

private:
    std::string path_;
    int fd_ = -1;
    long pings_ = 0;
    bool ready_ = false;
};

} // namespace kvelto::idle
