#include "web/panel_link.h"

#include "conf/kvelto_conf.h"
#include "web/log_tail.h"

#include <QDir>

namespace kvelto::web
{

PanelView withSnapshot(PanelView view, const PanelSnapshot &now)
{
    view.state = now.state;
    view.stateWords = stateWords(now.state);
    view.armedHome = now.armMode == ArmMode::Home;
    view.leftOut = now.leftOut;
    view.countdown = now.countdown;
    view.modes = now.modes;
    view.lines = now.lines;
    view.latches = now.latches;
    view.siren = now.outputs.siren;
    view.red = now.outputs.red;
    view.green = now.outputs.green;
    view.balance = now.balance;
    view.outboxWaiting = now.unsent.unsent;
    view.outboxOldest = now.unsent.oldest;
    return view;
}

PanelLink::PanelLink(AlarmPanel &panel, WebPanel::Setup setup, const QStringList &earlierLog)
    : panel_(panel)
    , earlierLog_(earlierLog)
{
    view_.homeBypass = panel.homeBypass();
    view_.triggerOffered = setup.settings.allowTrigger;
    web_ = new WebPanel(std::move(setup));
    thread_.setObjectName(QStringLiteral("kvelto-web"));
    web_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, web_, &QObject::deleteLater);
    // What the pages ask for comes back on this thread, in the order asked.
    connect(web_, &WebPanel::logLine, this, [this](const QString &text) { panel_.log(text, 0); });
    connect(web_, &WebPanel::commandAccepted, this, &PanelLink::run);

    view_ = withSnapshot(view_, panel.snapshot());
    // The whole change of a tick at once: a page never shows half of it.
    connect(&panel, &AlarmPanel::snapshotChanged, this,
        [this](const PanelSnapshot &now) { show(withSnapshot(view_, now)); });
    connect(&panel, &AlarmPanel::portTroubleChanged, this, [this](bool failing) {
        PanelView view = view_;
        view.portFailing = failing;
        show(view);
    });
    connect(&panel, &AlarmPanel::eventLogged, this, [this](const QString &line, quint32) {
        QMetaObject::invokeMethod(web_, [web = web_, line] { web->addLogLines({line}); });
    });
}

PanelLink::~PanelLink()
{
    thread_.quit();
    thread_.wait();
}

void PanelLink::start()
{
    thread_.start();
    QMetaObject::invokeMethod(web_, [web = web_, view = view_, earlier = std::exchange(earlierLog_, {})] {
        web->setView(view);
        web->addLogLines(earlier);
        web->start();
    });
}

void PanelLink::setBrokerConnected(bool connected)
{
    PanelView view = view_;
    view.brokerConnected = connected;
    show(view);
}

void PanelLink::setGatewayTrouble(std::optional<bool> down)
{
    PanelView view = view_;
    view.gatewayDown = down;
    show(view);
}

void PanelLink::show(const PanelView &view)
{
    if (view == view_)
        return;
    view_ = view;
    QMetaObject::invokeMethod(web_, [web = web_, view] { web->setView(view); });
}

void PanelLink::run(OutsideCommand command, const QString &user)
{
    // Asked for in the state the page last saw; done only if it still fits.
    const CommandRow &row = commandRow(command);
    if (row.fits(panel_.securityState()))
        row.call(panel_, user);
}

std::unique_ptr<PanelLink> linkWebPanel(AlarmPanel &panel, const KveltoConf &conf, access::CodeGuard &guard,
    const access::CodeBook &users, const QString &folder)
{
    WebPanel::Setup setup;
    setup.settings = WebSettings::fromConf(conf);
    // A value refused is told even with the panel off, before it is needed.
    if (!setup.settings.enabled()) {
        for (const QString &problem : setup.settings.refused)
            panel.log(problem, 0);
        return nullptr;
    }
    const QStringList refusals = problemsOf(setup.settings);
    // The [web] values refused while reading them; the file's own trouble is told where it is read first.
    for (const QString &problem : setup.settings.refused + refusals)
        panel.log(problem, 0);
    if (!refusals.isEmpty()) {
        panel.log(QStringLiteral("Веб-панель не запущена"), 0);
        return nullptr;
    }
    setup.users = users;
    setup.guard = &guard;
    setup.armHome = panel.homeBypass() != 0;
    setup.folder = folder;
    // The log as the file had it before the panel, then every line as written.
    const QStringList earlier
        = logTail(QDir(folder).filePath(QStringLiteral("Kvelto.log")), WebPanel::LogLines);
    auto link = std::make_unique<PanelLink>(panel, std::move(setup), earlier);
    link->start();
    return link;
}

} // namespace kvelto::web
