#include "form_link.h"

#include "kvelto_conf.h"
#include "mainform.h"

namespace kvelto::mqtt
{

namespace
{

std::array<quint8, 8> modesOf(const TForm1 &form)
{
    std::array<quint8, 8> modes{};
    for (int input = 0; input < 8; ++input)
        modes[size_t(input)] = form.inputMode(input);
    return modes;
}

AlarmSnapshot snapshotOf(const TForm1 &form)
{
    AlarmSnapshot s;
    s.state = form.SecurityState;
    s.stateWords = TForm1::stateWords(form.SecurityState);
    s.inputsRead = form.inputLinesRead();
    s.lines = form.inputLines();
    s.latches = form.inputLatches();
    s.modes = modesOf(form);
    s.siren = form.sirenOn();
    s.red = form.redOn();
    s.green = form.greenOn();
    s.countdown = form.countdownText();
    s.balance = form.balanceText();
    return s;
}

} // namespace

FormLink::FormLink(
    TForm1 &form, const MqttSettings &settings, access::CodeGuard &guard, const access::CodeBook &users)
    : form_(form)
    , bridge_(settings, snapshotOf(form), guard, users)
{
    AlarmBridge *b = &bridge_;
    connect(&form, &TForm1::securityStateChanged, b,
        [b](quint8, quint8 to) { b->setState(to, TForm1::stateWords(to)); });
    connect(&form, &TForm1::inputLinesChanged, b, &AlarmBridge::setLines);
    connect(&form, &TForm1::inputLatchesChanged, b, &AlarmBridge::setLatches);
    connect(&form, &TForm1::inputModesChanged, b, [this] { bridge_.setModes(modesOf(form_)); });
    connect(&form, &TForm1::outputsChanged, b, &AlarmBridge::setOutputs);
    connect(&form, &TForm1::countdownChanged, b, &AlarmBridge::setCountdown);
    connect(&form, &TForm1::alarmRaised, b, &AlarmBridge::setAlarmInputs);
    connect(&form, &TForm1::balanceChanged, b, &AlarmBridge::setBalance);
    connect(&form, &TForm1::eventLogged, b, [b](const QString &line, quint32) { b->publishLogLine(line); });

    // The same calls a click on the state indicator makes.
    connect(b, &AlarmBridge::armRequested, &form, [this] {
        if (form_.SecurityState == stDisarmed)
            form_.SetAl();
    });
    connect(b, &AlarmBridge::disarmRequested, &form, [this] {
        if (form_.SecurityState != stDisarmed)
            form_.ClrAl();
    });
    connect(b, &AlarmBridge::logLine, &form, [this](const QString &text) { form_.EvLog(text, 0); });
}

std::unique_ptr<FormLink> linkToBroker(
    TForm1 &form, const KveltoConf &conf, access::CodeGuard &guard, const access::CodeBook &users)
{
    const qsizetype known = conf.problems().size();
    const MqttSettings settings = MqttSettings::fromConf(conf);
    if (!settings.enabled())
        return nullptr;
    // The [mqtt] values refused while reading them; the file's own trouble is told where it is read first.
    for (const QString &problem : conf.problems().mid(known))
        form.EvLog(problem, 0);
    auto link = std::make_unique<FormLink>(form, settings, guard, users);
    if (!link->bridge().start())
        return nullptr;
    return link;
}

} // namespace kvelto::mqtt
