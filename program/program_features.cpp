#include "program/program_features.h"

#include "outbox/attach_outbox.h"
#include "reports/attach_reports.h"
#include "mqtt/form_link.h"
#include "web/panel_link.h"
#include "app/mainform.h"
#include "app/wiringboard.h"

#include <QDir>

namespace kvelto::program
{

namespace
{

// The board can be switched off in Kvelto.conf; a value not understood is
// logged and the board shown.
bool showWiringBoard(AlarmPanel &panel, const KveltoConf &conf)
{
    const qsizetype known = conf.problems().size();
    const bool show = conf.flag(QStringLiteral("wiring_board/show"), true);
    for (const QString &problem : conf.problems().mid(known))
        panel.log(problem, 0);
    return show;
}

} // namespace

ProgramFeatures::Running::Running() = default;
ProgramFeatures::Running::Running(Running &&) noexcept = default;
ProgramFeatures::Running::~Running() = default;

ProgramFeatures::ProgramFeatures(bool serviceMode, Environment &environment)
    : conf_(KveltoConf::load(QDir::currentPath()))
    , users_(access::CodeBook::fromConf(conf_, usersProblems_))
    , stateRecorder_(writer_, QDir::current().absoluteFilePath(QString::fromLatin1(service::STATE_FILE_NAME)),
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
    QObject::connect(
        &panel, &AlarmPanel::startedUp, &panel, [&panel, problems = conf_.problems() + usersProblems_] {
            for (const QString &problem : problems)
                panel.log(problem, 0);
        });
    stateRecorder_.attach(panel);
    if (service::SystemdNotifier::wanted())
        systemd_.attach(panel);
}

ProgramFeatures::Running ProgramFeatures::start(
    TForm1 &form, std::unique_ptr<lptio::VirtualPortFile> boardFile)
{
    Running running;
    running.broker = mqtt::linkToBroker(form.panel(), conf_, codeGuard_, users_);
    running.web = web::linkWebPanel(form.panel(), conf_, codeGuard_, users_, QDir::currentPath());
    if (running.web && running.broker) {
        running.web->setBrokerConnected(running.broker->bridge().isConnected());
        QObject::connect(&running.broker->bridge(), &mqtt::AlarmBridge::connectionChanged, running.web.get(),
            &web::PanelLink::setBrokerConnected);
    }
    // On a virtual port the other side of the connector gets a window too.
    if (boardFile && showWiringBoard(form.panel(), conf_)) {
        running.board = makeWiringBoard(form.panel(), std::move(boardFile));
        running.board->move(form.frameGeometry().topRight() + QPoint(8, 0));
        running.board->show();
    }
    return running;
}

} // namespace kvelto::program
