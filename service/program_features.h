#pragma once
// What the program adds to the window beyond its design, set up in one
// place: the one writer of files replaced whole, Kvelto.conf and its troubles
// in the event log, the guard recorded and taken up again, the outbox of
// messages, the daily message and the trouble reports, the service manager's
// notifications, and in service mode boxes as log lines.

#include "code_book.h"
#include "code_guard.h"
#include "durable_writer.h"
#include "kvelto_conf.h"
#include "logged_dialogs.h"
#include "seams.h"
#include "state_recorder.h"
#include "systemd_notifier.h"

namespace kvelto
{
struct Environment;
}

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
    // The people who may command the alarm from outside, and the one guard
    // over the codes given, whichever way they come.
    const access::CodeBook &users() const { return users_; }
    access::CodeGuard &codeGuard() { return codeGuard_; }

private:
    void attach(TForm1 &form);

    // Writes everything asked of it before it goes, the window's last included.
    DurableWriter writer_;
    SystemClock clock_;
    KveltoConf conf_;
    QStringList usersProblems_;
    access::CodeBook users_;
    access::CodeGuard codeGuard_;
    StateRecorder stateRecorder_;
    SystemdNotifier systemd_;
    LoggedDialogs loggedDialogs_;
};

} // namespace kvelto::service
