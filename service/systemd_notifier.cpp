#include "service/systemd_notifier.h"

#include "core/rules.h"

#include <cstdlib>
#include <systemd/sd-daemon.h>

namespace kvelto::service
{

namespace
{

void notify(const QString &state)
{
    sd_notify(0, state.toUtf8().constData());
}

QString statusLine(quint8 state)
{
    return QStringLiteral("STATUS=") + stateWords(state);
}

} // namespace

bool SystemdNotifier::wanted()
{
    const char *socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

void SystemdNotifier::attach(AlarmPanel &panel)
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        // Four pings per interval leave room for a slow tick or a busy machine.
        pingEvery_ = std::chrono::microseconds(usec / 4);
    QObject::connect(&panel, &AlarmPanel::startedUp, this,
        [&panel] { notify(QStringLiteral("READY=1\n") + statusLine(panel.securityState())); });
    QObject::connect(
        &panel, &AlarmPanel::securityStateChanged, this, [](quint8, quint8 to) { notify(statusLine(to)); });
    QObject::connect(&panel, &AlarmPanel::ticked, this, &SystemdNotifier::ticked);
    QObject::connect(&panel, &AlarmPanel::closing, this, [] { notify(QStringLiteral("STOPPING=1")); });
}

void SystemdNotifier::ticked()
{
    if (pingEvery_.count() == 0)
        return;
    const auto now = now_();
    if (pinged_ && now - lastPing_ < pingEvery_)
        return;
    pinged_ = true;
    lastPing_ = now;
    notify(QStringLiteral("WATCHDOG=1"));
}

} // namespace kvelto::service
