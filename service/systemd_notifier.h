#pragma once
// Telling the service manager how the controller is: READY=1 once start-up is
// done, STATUS= with the state in words on every change, WATCHDOG=1 from the
// tick itself (so a tick that stops, not only a process that dies, gets the
// service restarted) and STOPPING=1 when the window closes. Nothing at all is
// sent when the manager gave no NOTIFY_SOCKET. What the tick sends (the pings
// and the states) goes through a socket kept open that never makes it wait.

#include "panel/alarm_panel.h"
#include "service/manager_socket.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace kvelto::service
{

class SystemdNotifier final : public QObject
{
    Q_OBJECT

public:
    // The time the watchdog's pings are spaced by; tests give their own.
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    explicit SystemdNotifier(SteadyNow now = [] { return std::chrono::steady_clock::now(); })
        : now_(std::move(now))
    {
    }

    // Whether the program runs under a service manager that listens.
    static bool wanted();

    // Before the panel's start-up runs.
    void attach(AlarmPanel &panel);

private:
    void ticked();
    // Through the socket kept open, or sd_notify when there is none.
    void tell(const char *message, std::size_t size);

    ManagerSocket socket_;
    SteadyNow now_;
    // Zero: the manager keeps no watchdog.
    std::chrono::microseconds pingEvery_{0};
    std::chrono::steady_clock::time_point lastPing_{};
    bool pinged_ = false;
};

} // namespace kvelto::service
