#pragma once
// What the program adds to the window beyond its design, set up in one
// place: the one writer of files replaced whole, Kvelto.conf and its troubles
// in the event log, the guard recorded and taken up again, the outbox of
// messages, the daily message and the trouble reports, the service manager's
// notifications, and in service mode boxes as log lines.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "durable_writer.h"
#include "kvelto_conf.h"
#include "logged_dialogs.h"
#include "seams.h"
#include "state_recorder.h"
#include "systemd_notifier.h"

namespace kvelto::service
{

class ProgramFeatures
{
public:
    // Reads Kvelto.conf in the current folder and fills in what the window
    // takes from `environment` (its writer, its boxes, what attaches to it).
    // After the application object; outlives the window.
    ProgramFeatures(bool serviceMode, Environment &environment);
    ProgramFeatures(const ProgramFeatures &) = delete;
    ProgramFeatures &operator=(const ProgramFeatures &) = delete;

    const KveltoConf &conf() const { return conf_; }

private:
    void attach(AlarmPanel &panel);

    // Writes everything asked of it before it goes, the window's last included.
    DurableWriter writer_;
    SystemClock clock_;
    KveltoConf conf_;
    StateRecorder stateRecorder_;
    SystemdNotifier systemd_;
    LoggedDialogs loggedDialogs_;
};

} // namespace kvelto::service
