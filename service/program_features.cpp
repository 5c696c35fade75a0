#include "program_features.h"

#include "attach_outbox.h"
#include "attach_reports.h"
#include "mainform.h"

#include <QDir>

namespace kvelto::service
{

ProgramFeatures::ProgramFeatures(bool serviceMode, Environment &environment)
    : conf_(KveltoConf::load(QDir::currentPath()))
    , stateRecorder_(writer_, QDir::current().absoluteFilePath(QString::fromLatin1(STATE_FILE_NAME)),
          conf_.flag(QStringLiteral("guard/restore_after_restart"), serviceMode))
{
    if (serviceMode)
        environment.dialogs = &loggedDialogs_;
    environment.attach = [this](TForm1 &form) { attach(form.panel()); };
}

void ProgramFeatures::attach(AlarmPanel &panel)
{
    loggedDialogs_.attach(panel);
    // These read their keys first, so that a refused value is among the
    // troubles told below.
    outbox::attachOutbox(panel, conf_, writer_, clock_, QDir::currentPath());
    reports::attachReports(panel, conf_, clock_);
    // Troubles met in Kvelto.conf go to the event log once start-up has
    // logged its own first lines, and before a guard is taken up again.
    QObject::connect(&panel, &AlarmPanel::startedUp, &panel, [&panel, problems = conf_.problems()] {
        for (const QString &problem : problems)
            panel.log(problem, 0);
    });
    stateRecorder_.attach(panel);
    if (SystemdNotifier::wanted())
        systemd_.attach(panel);
}

} // namespace kvelto::service
