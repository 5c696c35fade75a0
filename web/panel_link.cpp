#include "panel_link.h"

#include "kvelto_conf.h"
#include "log_tail.h"
#include "mainform.h"

#include <QDir>

namespace kvelto::web
{

PanelLink::PanelLink(TForm1 &form, WebPanel::Setup setup, OutboxReader outbox)
    : form_(form)
    , outbox_(std::move(outbox))
    , panel_(new WebPanel(std::move(setup)))
{
    thread_.setObjectName(QStringLiteral("kvelto-web"));
    panel_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, panel_, &QObject::deleteLater);
    // What the panel asks for comes back on this thread, in the order asked.
    connect(panel_, &WebPanel::logLine, this, [this](const QString &text) { form_.EvLog(text, 0); });
    connect(panel_, &WebPanel::commandAccepted, this, &PanelLink::run);

    // The log as the file had it before this run, then every line as written.
    logSeed_ = logTail(QDir::current().filePath(QStringLiteral("Kvelto.log")), WebPanel::LogLines);
    connect(&form, &TForm1::eventLogged, this, [this](const QString &line, quint32) {
        QMetaObject::invokeMethod(panel_, [p = panel_, line] { p->addLogLines({line}); });
        if (outbox_)
            noteView(); // the outbox tells what it does in the log
    });
    const auto changed = [this] { noteView(); };
    connect(&form, &TForm1::securityStateChanged, this, changed);
    connect(&form, &TForm1::inputLinesChanged, this, changed);
    connect(&form, &TForm1::inputLatchesChanged, this, changed);
    connect(&form, &TForm1::inputModesChanged, this, changed);
    connect(&form, &TForm1::outputsChanged, this, changed);
    connect(&form, &TForm1::countdownChanged, this, changed);
    connect(&form, &TForm1::balanceChanged, this, changed);
    connect(&form, &TForm1::portTroubleChanged, this, [this](bool failing) {
        view_.portFailing = failing;
        noteView();
    });
    connect(&form, &TForm1::gatewayExchangeEnded, this, [this](quint8, bool answered) {
        view_.gatewayAnswering = answered;
        noteView();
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
    QMetaObject::invokeMethod(panel_, [p = panel_, seed = logSeed_] {
        p->addLogLines(seed);
        p->start();
    });
    noteView();
}

void PanelLink::setBrokerConnected(bool connected)
{
    view_.brokerConnected = connected;
    noteView();
}

void PanelLink::noteView()
{
    PanelView view = view_;
    view.state = form_.SecurityState;
    view.stateWords = TForm1::stateWords(form_.SecurityState);
    view.countdown = form_.countdownText();
    for (int input = 0; input < 8; ++input)
        view.modes[size_t(input)] = form_.inputMode(input);
    view.lines = form_.inputLines();
    view.latches = form_.inputLatches();
    view.siren = form_.sirenOn();
    view.red = form_.redOn();
    view.green = form_.greenOn();
    view.balance = form_.balanceText();
    if (outbox_) {
        const OutboxFigures figures = outbox_();
        view.outboxWaiting = figures.waiting;
        view.outboxOldest = figures.oldest;
    } else {
        view.outboxWaiting = form_.smsWaiting();
    }
    if (view == view_)
        return;
    view_ = view;
    post(view);
}

void PanelLink::post(const PanelView &view)
{
    QMetaObject::invokeMethod(panel_, [p = panel_, view] { p->setView(view); });
}

void PanelLink::run(OutsideCommand command)
{
    // The calls a click on the state indicator makes, when they fit the state now.
    switch (command) {
    case OutsideCommand::ArmAway:
        if (form_.SecurityState == stDisarmed)
            form_.SetAl();
        break;
    case OutsideCommand::Disarm:
        if (form_.SecurityState != stDisarmed)
            form_.ClrAl();
        break;
    }
}

std::unique_ptr<PanelLink> linkWebPanel(TForm1 &form, const KveltoConf &conf, access::CodeGuard &guard,
    const access::CodeBook &users, const QString &folder, PanelLink::OutboxReader outbox)
{
    const qsizetype known = conf.problems().size();
    WebPanel::Setup setup;
    setup.settings = WebSettings::fromConf(conf);
    if (!setup.settings.enabled())
        return nullptr;
    QStringList problems = conf.problems().mid(known) + problemsOf(setup.settings);
    const bool refused = !problemsOf(setup.settings).isEmpty();
    if (refused)
        problems << QStringLiteral("Веб-панель не запущена");
    for (const QString &problem : problems)
        form.EvLog(problem, 0);
    if (refused)
        return nullptr;
    setup.users = users;
    setup.guard = &guard;
    setup.folder = folder;
    auto link = std::make_unique<PanelLink>(form, std::move(setup), std::move(outbox));
    link->start();
    return link;
}

} // namespace kvelto::web
