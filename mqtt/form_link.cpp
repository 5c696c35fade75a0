/*
 * Ties the alarm panel to the broker bridge in both directions. Panel signals refresh now_, a full
 * snapshot that tell() hands to the bridge, which works out what to publish; the bridge's requests
 * become calls on the panel. linkToBroker() reads the settings, builds the link and starts it, and
 * gives null when the integration is off or cannot start.
 */
#include "mqtt/form_link.h"

#include "conf/kvelto_conf.h"

namespace kvelto::mqtt
{

// portFailing, gatewayFailing and armingHeld stay at their defaults here, so a caller that
// replaces a live snapshot has to carry them over.
AlarmSnapshot alarmSnapshotOf(const PanelSnapshot &panel)
{
    AlarmSnapshot s;
    s.state = panel.state;
    s.stateWords = stateWords(panel.state);
    s.armedHome = panel.armMode == ArmMode::Home;
    s.inputsRead = panel.linesRead;
    s.lines = panel.lines;
    s.latches = panel.latches;
    s.modes = panel.modes;
    s.siren = panel.outputs.siren;
    s.red = panel.outputs.red;
    s.green = panel.outputs.green;
    s.countdown = panel.countdown;
    s.lastAlarmInputs = panel.lastAlarmInputs;
    s.balance = panel.balance;
    s.outboxWaiting = panel.unsent.unsent;
    s.outboxOldest = panel.unsent.oldest;
    return s;
}

// now_ starts as a copy of the bridge's snapshot, so the first tell() brings only real changes;
// bridge_ must therefore be initialised before now_.
FormLink::FormLink(
    AlarmPanel &panel, const MqttSettings &settings, access::CodeGuard &guard, const access::CodeBook &users)
    : bridge_(settings, alarmSnapshotOf(panel.snapshot()), guard, users)
    , now_(bridge_.snapshot())
{
    AlarmBridge *b = &bridge_;
    // The whole change of a tick at once: no half-changed attributes.
    connect(&panel, &AlarmPanel::snapshotChanged, this, [this](const PanelSnapshot &now) {
        AlarmSnapshot next = alarmSnapshotOf(now);
        // Without these three copies each panel change would report the troubles as over.
        next.portFailing = now_.portFailing;
        next.gatewayFailing = now_.gatewayFailing;
        next.armingHeld = now_.armingHeld;
        now_ = std::move(next);
        tell();
    });
    connect(&panel, &AlarmPanel::portTroubleChanged, this, [this](bool failing) {
        now_.portFailing = failing;
        tell();
    });
    connect(
        &panel, &AlarmPanel::eventLogged, b, [b](const QString &line, quint32) { b->publishLogLine(line); });

    // The same calls a click on the state indicator makes.
    b->setArmHomeOffered(panel.homeBypass() != 0);
    // With the panel as context object, Qt drops these connections when it is destroyed, so the
    // captured reference is not used after that.
    connect(b, &AlarmBridge::armRequested, &panel, [&panel] { panel.arm(ArmMode::Away); });
    connect(b, &AlarmBridge::armHomeRequested, &panel, [&panel] { panel.arm(ArmMode::Home); });
    connect(b, &AlarmBridge::disarmRequested, &panel, [&panel] { panel.disarm(); });
    connect(b, &AlarmBridge::triggerRequested, &panel,
        [&panel](const QString &source) { panel.raiseAlarm(source); });
    // A line logged here may return through eventLogged and be published; publishLogLine() emits
    // no logLine itself, so it does not go round.
    connect(b, &AlarmBridge::logLine, &panel, [&panel](const QString &text) { panel.log(text, 0); });
}

void FormLink::setArmingHeld(bool held)
{
    now_.armingHeld = held;
    tell();
}

void FormLink::setGatewayTrouble(std::optional<bool> down)
{
    now_.gatewayFailing = down;
    tell();
}

void FormLink::tell()
{
    bridge_.update(now_);
}

std::unique_ptr<FormLink> linkToBroker(
    AlarmPanel &panel, const KveltoConf &conf, access::CodeGuard &guard, const access::CodeBook &users)
{
    const MqttSettings settings = MqttSettings::fromConf(conf);
    // The [mqtt] values refused while reading them, told even with the
    // integration off, before they are needed; the file's own trouble is
    // told where it is read first.
    for (const QString &problem : settings.refused)
        panel.log(problem, 0);
    if (!settings.enabled())
        return nullptr;
    auto link = std::make_unique<FormLink>(panel, settings, guard, users);
    // The link is built before this because start() tells its reasons through logLine, which the
    // constructor has connected to the panel's log.
    if (!link->bridge().start())
        return nullptr;
    return link;
}

} // namespace kvelto::mqtt
