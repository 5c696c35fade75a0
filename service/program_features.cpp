#include "program_features.h"

#include "attach_outbox.h"
#include "attach_reports.h"
#include "mainform.h"

#include <QDir>

namespace kvelto::service
{

ProgramFeatures::ProgramFeatures(bool serviceMode, Environment &environment)
    : conf_(KveltoConf::load(QDir::currentPath()))
    , users_(access::CodeBook::fromConf(conf_, usersProblems_))
    , stateRecorder_(writer_, QDir::current().absoluteFilePath(QString::fromLatin1(STATE_FILE_NAME)),
          conf_.flag(QStringLiteral("guard/restore_after_restart"), serviceMode))
{
    environment.writer = &writer_;
    if (serviceMode)
        environment.dialogs = &loggedDialogs_;
    environment.attach = [this](TForm1 &form) { attach(form); };
}

void ProgramFeatures::attach(TForm1 &form)
{
    // These read their keys first, so that a refused value is among the
    // troubles told below.
    outbox::attachOutbox(form, conf_, writer_, clock_, QDir::currentPath());
    reports::attachReports(form, conf_, clock_);
    // Troubles met in Kvelto.conf go to the event log once start-up has
    // logged its own first lines, and before a guard is taken up again.
    QObject::connect(&form, &TForm1::startedUp, &form, [&form, problems = conf_.problems() + usersProblems_] {
        for (const QString &problem : problems)
            form.EvLog(problem, 0);
    });
    stateRecorder_.attach(form);
    if (SystemdNotifier::wanted())
        systemd_.attach(form);
}

} // namespace kvelto::service
