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
    socket_.open(std::getenv("NOTIFY_SOCKET"));
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        // Four pings per interval leave room for a slow tick or a busy machine.
        pingEvery_ = std::chrono::microseconds(usec / 4);
    QObject::connect(&panel, &AlarmPanel::startedUp, this,
        [&panel] { notify(QStringLiteral("READY=1\n") + statusLine(panel.securityState())); });
    QObject::connect(&panel, &AlarmPanel::securityStateChanged, this, [this](quint8, quint8 to) {
        const QByteArray line = statusLine(to).toUtf8();
        tell(line.constData(), std::size_t(line.size()));
    });
    // Without a watchdog no tick is told, and none costs a call.
    if (pingEvery_.count() != 0)
        QObject::connect(&panel, &AlarmPanel::ticked, this, &SystemdNotifier::ticked);
    QObject::connect(&panel, &AlarmPanel::closing, this, [] { notify(QStringLiteral("STOPPING=1")); });
}

void SystemdNotifier::ticked()
{
    const auto now = now_();
    if (pinged_ && now - lastPing_ < pingEvery_)
        return;
    pinged_ = true;
    lastPing_ = now;
    static constexpr char Ping[] = "WATCHDOG=1";
    tell(Ping, sizeof Ping - 1);
}

void SystemdNotifier::tell(const char *message, std::size_t size)
{
    if (socket_.isOpen() || socket_.open(std::getenv("NOTIFY_SOCKET")))
        socket_.send(message, size);
    else
        sd_notify(0, QByteArray(message, qsizetype(size)).constData());
}

} // namespace kvelto::service
