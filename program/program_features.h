#pragma once
// Every feature the program adds to the window, in the order they start.
// Before the window's start-up (attach): the one writer of files replaced
// whole, Kvelto.conf and its troubles in the event log, in service mode boxes
// as log lines, the outbox of messages, the daily message and the trouble
// reports, armed home, the guard recorded and taken up again, the service
// manager's notifications. Once the window runs (start): the link to the
// MQTT broker, the web panel and, on a virtual port, the wiring board. Each
// sees the window's alarm panel, never the window.

#include "access/code_book.h"
#include "access/code_guard.h"
#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "common/durable_writer.h"
#include "conf/kvelto_conf.h"
#include "service/journal_echo.h"
#include "service/logged_dialogs.h"
#include "app/seams.h"
#include "service/state_recorder.h"
#include "service/systemd_notifier.h"
#include "lptio/virtual_port_file.h"

#include <memory>

class TForm1;

namespace kvelto
{
class WiringBoard;
namespace arming
{
class HeldArmingWatch;
}
namespace mqtt
{
class FormLink;
}
namespace reports
{
class TroubleWatch;
}
namespace web
{
class PanelLink;
}
} // namespace kvelto

namespace kvelto::program
{

class ProgramFeatures
{
public:
    // Reads Kvelto.conf in the current folder and fills in what the window
    // takes from `environment` (its boxes, what attaches to it, how long a
    // held fire loop settles). After the application object; outlives the
    // window.
    ProgramFeatures(bool serviceMode, Environment &environment);
    ProgramFeatures(const ProgramFeatures &) = delete;
    ProgramFeatures &operator=(const ProgramFeatures &) = delete;

    // What runs beside the window once it has started; gone before it.
    struct Running {
        std::unique_ptr<mqtt::FormLink> broker;
        std::unique_ptr<web::PanelLink> web;
        std::unique_ptr<WiringBoard> board;
        Running();
        Running(Running &&) noexcept;
        ~Running();
    };
    // After start-up, the window shown: the broker and the web panel
    // Kvelto.conf asks for, if any, and the board of a virtual port's file,
    // if given and wanted.
    Running start(TForm1 &form, std::unique_ptr<lptio::VirtualPortFile> boardFile);

    // A flag of Kvelto.conf, and the line of its value refused, if it was.
    struct Flag {
        bool value = false;
        QStringList refused;
    };
    static Flag readFlag(const KveltoConf &conf, const QString &key, bool fallback);

private:
    void attach(AlarmPanel &panel);

    // Writes everything asked of it before it goes, the window's last included.
    DurableWriter writer_;
    SystemClock clock_;
    KveltoConf conf_;
    // The people who may command the alarm from outside, and the one guard
    // over the codes given, whichever way they come.
    QStringList usersProblems_;
    access::CodeBook users_;
    access::CodeGuard codeGuard_;
    const Flag restore_; // guard/restore_after_restart
    service::StateRecorder stateRecorder_;
    service::SystemdNotifier systemd_;
    service::LoggedDialogs loggedDialogs_;
    const bool serviceMode_;
    // Kvelto.conf's troubles, told once start-up has logged its first lines.
    QStringList confTroubles_;
    // The panel's children, told to the broker.
    arming::HeldArmingWatch *heldArming_ = nullptr;
    reports::TroubleWatch *troubles_ = nullptr;
};

} // namespace kvelto::program
