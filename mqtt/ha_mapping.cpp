#include "mqtt/ha_mapping.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kvelto::mqtt
{

QByteArray alarmStateWord(quint8 securityState, bool armedHome)
{
    switch (securityState) {
    case stDisarmed: return QByteArrayLiteral("disarmed");
    case stExitDelay: return QByteArrayLiteral("arming");
    case stArmed: return armedHome ? QByteArrayLiteral("armed_home") : QByteArrayLiteral("armed_away");
    case stEntryDelay: return QByteArrayLiteral("pending");
    case stAlarm:
    case stAlwaysAlarm: return QByteArrayLiteral("triggered");
    default: return {};
    }
}

QByteArray lineWord(bool open)
{
    return open ? QByteArrayLiteral("open") : QByteArrayLiteral("closed");
}

QByteArray onOffWord(bool on)
{
    return on ? QByteArrayLiteral("on") : QByteArrayLiteral("off");
}

QByteArray modeWord(quint8 mode)
{
    return ModeText(mode).toUtf8();
}

QByteArray attributesJson(const AlarmSnapshot &s)
{
    const QJsonObject object{
        {QStringLiteral("kvelto_state"), s.stateWords},
        {QStringLiteral("alarm_inputs"), s.lastAlarmInputs},
        {QStringLiteral("siren"), QString::fromLatin1(onOffWord(s.siren))},
        {QStringLiteral("countdown"), s.countdown},
        {QStringLiteral("balance"), s.balance},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Message stateMessage(const Topics &topics, const AlarmSnapshot &s)
{
    return {topics.state(), alarmStateWord(s.state, s.armedHome)};
}

Message attributesMessage(const Topics &topics, const AlarmSnapshot &s)
{
    return {topics.attributes(), attributesJson(s)};
}

Message inputLineMessage(const Topics &topics, const AlarmSnapshot &s, int input)
{
    return {topics.input(input + 1), lineWord(s.lineOpen(input))};
}

Message inputModeMessage(const Topics &topics, const AlarmSnapshot &s, int input)
{
    return {topics.inputMode(input + 1), modeWord(s.modes[size_t(input)])};
}

Message inputLatchMessage(const Topics &topics, const AlarmSnapshot &s, int input)
{
    return {topics.inputLatched(input + 1), onOffWord(s.latched(input))};
}

QList<Message> outputMessages(const Topics &topics, const AlarmSnapshot &s)
{
    return {
        {topics.siren(), onOffWord(s.siren)},
        {topics.redLamp(), onOffWord(s.red)},
        {topics.greenLamp(), onOffWord(s.green)},
    };
}

QByteArray balanceFigure(const QString &balance)
{
    const QString figure = leadingFigure(balance);
    return figure.isEmpty() ? NoValue : figure.toLatin1().replace(',', '.');
}

QList<Message> diagnosticMessages(const Topics &topics, const AlarmSnapshot &s)
{
    const QByteArray gateway = s.gatewayFailing ? onOffWord(*s.gatewayFailing) : NoValue;
    const QByteArray oldest = s.outboxWaiting > 0 && s.outboxOldest.isValid()
        ? s.outboxOldest.toUTC().toString(Qt::ISODate).toLatin1()
        : NoValue;
    return {
        {topics.portTrouble(), onOffWord(s.portFailing)},
        {topics.gatewayTrouble(), gateway},
        {topics.armingTrouble(), onOffWord(s.armingHeld)},
        {topics.balance(), balanceFigure(s.balance)},
        {topics.outboxWaiting(), QByteArray::number(s.outboxWaiting)},
        {topics.outboxOldest(), oldest},
    };
}

Message logMessage(const Topics &topics, const QString &line)
{
    return {topics.log(), line.toUtf8(), false};
}

QList<Message> stateMessages(const Topics &topics, const AlarmSnapshot &s)
{
    QList<Message> messages{
        stateMessage(topics, s),
        attributesMessage(topics, s),
    };
    for (int input = 0; input < 8; ++input) {
        if (s.inputsRead)
            messages << inputLineMessage(topics, s, input);
        messages << inputModeMessage(topics, s, input);
        if (s.inputsRead)
            messages << inputLatchMessage(topics, s, input);
    }
    messages << outputMessages(topics, s) << diagnosticMessages(topics, s);
    messages << Message{topics.availability(), Online};
    return messages;
}

} // namespace kvelto::mqtt
