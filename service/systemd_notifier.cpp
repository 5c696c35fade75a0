#include "systemd_notifier.h"

#include "mainform.h"

#include <QEvent>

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
    return QStringLiteral("STATUS=") + TForm1::stateWords(state);
}

} // namespace

bool SystemdNotifier::wanted()
{
    const char *socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

void SystemdNotifier::attach(TForm1 &form)
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        // Four pings per interval leave room for a slow tick or a busy machine.
        pingEvery_ = std::chrono::microseconds(usec / 4);
    QObject::connect(&form, &TForm1::startedUp, this,
        [&form] { notify(QStringLiteral("READY=1\n") + statusLine(form.SecurityState)); });
    QObject::connect(
        &form, &TForm1::securityStateChanged, this, [](quint8, quint8 to) { notify(statusLine(to)); });
    QObject::connect(&form, &TForm1::ticked, this, &SystemdNotifier::ticked);
    form.installEventFilter(this);
}

bool SystemdNotifier::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close)
        notify(QStringLiteral("STOPPING=1"));
    return QObject::eventFilter(watched, event);
}

void SystemdNotifier::ticked()
{
    if (pingEvery_.count() == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (pinged_ && now - lastPing_ < pingEvery_)
        return;
    pinged_ = true;
    lastPing_ = now;
    notify(QStringLiteral("WATCHDOG=1"));
}

} // namespace kvelto::service
