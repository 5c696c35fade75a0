#include "program/program_features.h"

#include "arming/attach_arming.h"
#include "arming/held_arming_watch.h"
#include "conf/known_keys.h"
#include "gateway/failure_log.h"
#include "gateway/gateway_conf.h"
#include "outbox/attach_outbox.h"
#include "reports/attach_reports.h"
#include "reports/trouble_watch.h"
#include "mqtt/form_link.h"
#include "web/panel_link.h"
#include "app/mainform.h"
#include "app/wiringboard.h"

#include <QDir>

#include <algorithm>

namespace kvelto::program
{

namespace
{

// The board can be switched off in Kvelto.conf; a value not understood is
// logged and the board shown.
bool showWiringBoard(AlarmPanel &panel, const KveltoConf &conf)
{
    const ProgramFeatures::Flag show
        = ProgramFeatures::readFlag(conf, QStringLiteral("wiring_board/show"), true);
    for (const QString &problem : show.refused)
        panel.log(problem, 0);
    return show.value;
}

} // namespace

ProgramFeatures::Flag ProgramFeatures::readFlag(const KveltoConf &conf, const QString &key, bool fallback)
{
    ConfReader keys(conf);
    const bool value = keys.flag(key, fallback);
    return {value, keys.problems()};
}

ProgramFeatures::Running::Running() = default;
ProgramFeatures::Running::Running(Running &&) noexcept = default;
ProgramFeatures::Running::~Running() = default;

ProgramFeatures::ProgramFeatures(bool serviceMode, Environment &environment)
    : conf_(KveltoConf::load(QDir::currentPath()))
    , users_(access::CodeBook::fromConf(conf_, usersProblems_))
    , restore_(readFlag(conf_, QStringLiteral("guard/restore_after_restart"), serviceMode))
    , stateRecorder_(writer_, QDir::current().absoluteFilePath(QString::fromLatin1(service::STATE_FILE_NAME)),
          restore_.value)
    , serviceMode_(serviceMode)
    , confTroubles_(conf_.problems() + restore_.refused)
{
    const gateway::GatewayConf gateway = gateway::GatewayConf::read(conf_, environment.gateway);
    environment.gateway = gateway.settings;
    confTroubles_ << gateway.refused << unknownConfKeys(conf_);
    if (serviceMode)
        environment.dialogs = &loggedDialogs_;
    ConfReader inputs(conf_);
    environment.alwaysSettleSeconds = inputs.integer(QStringLiteral("inputs/always_settle_seconds"),
        AlwaysSettleSeconds, LeastAlwaysSettleSeconds, MostAlwaysSettleSeconds);
    confTroubles_ << inputs.problems();
    environment.attach = [this](TForm1 &form) { attach(form.panel()); };
}

void ProgramFeatures::attach(AlarmPanel &panel)
{
    // The journal has every line of a service, the first one included.
    if (serviceMode_)
        service::standardErrorEcho().attach(panel);
    loggedDialogs_.attach(panel);
    gateway::attachFailureLog(panel);
    confTroubles_ << outbox::attachOutbox(panel, conf_, writer_, clock_, QDir::currentPath());
    const reports::AttachedReports reports = reports::attachReports(panel, conf_, clock_);
    confTroubles_ << reports.refused;
    troubles_ = reports.troubles;
    const arming::AttachedArming arming = arming::attachArming(panel, conf_, clock_);
    confTroubles_ << arming.refused;
    heldArming_ = arming.heldArming;
    // Troubles met in Kvelto.conf go to the event log once start-up has
    // logged its own first lines, and before a guard is taken up again.
    QObject::connect(
        &panel, &AlarmPanel::startedUp, &panel, [&panel, problems = confTroubles_ + usersProblems_] {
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
    if (running.broker && heldArming_) {
        mqtt::FormLink *link = running.broker.get();
        link->setArmingHeld(heldArming_->reported());
        QObject::connect(
            heldArming_, &arming::HeldArmingWatch::reportedChanged, link, &mqtt::FormLink::setArmingHeld);
    }
    // The gateway's sensor and the page's indicator tell the outage the
    // trouble reports judge, not each exchange that failed.
    const auto followGatewayTrouble = [troubles = troubles_](auto *link) {
        if (!link || !troubles)
            return;
        link->setGatewayTrouble(troubles->gatewayDown());
        QObject::connect(troubles, &reports::TroubleWatch::gatewayJudged, link,
            [link](bool down) { link->setGatewayTrouble(down); });
    };
    followGatewayTrouble(running.broker.get());
    followGatewayTrouble(running.web.get());
    if (running.web && running.broker) {
        running.web->setBrokerConnected(running.broker->bridge().isConnected());
        QObject::connect(&running.broker->bridge(), &mqtt::AlarmBridge::connectionChanged, running.web.get(),
            &web::PanelLink::setBrokerConnected);
    }
    // On a virtual port the other side of the connector gets a window too.
    if (boardFile && showWiringBoard(form.panel(), conf_)) {
        running.board = makeWiringBoard(form.panel(), std::move(boardFile));
        // Beside the window as wide as its captions make it once shown,
        // which may be wider than it is yet.
        const QRect frame = form.frameGeometry();
        const int width
            = std::max(frame.width(), form.minimumSizeHint().width() + frame.width() - form.width());
        running.board->move(frame.topLeft() + QPoint(width + 8, 0));
        running.board->show();
    }
    return running;
}

} // namespace kvelto::program
