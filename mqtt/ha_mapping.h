#pragma once
// The controller's state as MQTT messages: topic names under the prefix, the
// alarm state in Home Assistant's words, the attributes, the inputs and the
// outputs. Pure functions, so that every mapping is checked by a table.

#include "mqtt/alarm_snapshot.h"
#include "mqtt/mqtt_message.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kvelto::mqtt
{

// Topic names under one prefix; inputs are numbered 1..8 as in the window.
class Topics
{
public:
    explicit Topics(QString prefix)
        : prefix_(std::move(prefix))
    {
    }
    QString availability() const { return at(QStringLiteral("availability")); }
    QString state() const { return at(QStringLiteral("state")); }
    QString attributes() const { return at(QStringLiteral("attributes")); }
    QString input(int n) const { return at(QStringLiteral("input/%1").arg(n)); }
    QString inputMode(int n) const { return at(QStringLiteral("input/%1/mode").arg(n)); }
    QString inputLatched(int n) const { return at(QStringLiteral("input/%1/latched").arg(n)); }
    QString siren() const { return at(QStringLiteral("siren")); }
    QString redLamp() const { return at(QStringLiteral("red_lamp")); }
    QString greenLamp() const { return at(QStringLiteral("green_lamp")); }
    QString log() const { return at(QStringLiteral("log")); }
    QString command() const { return at(QStringLiteral("command")); }
    QString portTrouble() const { return at(QStringLiteral("trouble/port")); }
    QString gatewayTrouble() const { return at(QStringLiteral("trouble/gateway")); }
    QString armingTrouble() const { return at(QStringLiteral("trouble/arming")); }
    QString balance() const { return at(QStringLiteral("balance")); }
    QString outboxWaiting() const { return at(QStringLiteral("outbox/waiting")); }
    QString outboxOldest() const { return at(QStringLiteral("outbox/oldest")); }
    const QString &prefix() const { return prefix_; }

private:
    QString at(const QString &leaf) const { return prefix_ + u'/' + leaf; }
    QString prefix_;
};

inline const QByteArray Online = QByteArrayLiteral("online");
inline const QByteArray Offline = QByteArrayLiteral("offline");
// Home Assistant's word for a value not known (a sensor shows "unknown").
inline const QByteArray NoValue = QByteArrayLiteral("None");

// Home Assistant's word for a SecurityState, armed home or away; "" for a
// code that never occurs.
QByteArray alarmStateWord(quint8 securityState, bool armedHome = false);
QByteArray lineWord(bool open); // "open" / "closed"
QByteArray onOffWord(bool on); // "on" / "off"
// The mode box's own text of a TInputMode ("Вход" ... "Отключен").
QByteArray modeWord(quint8 mode);

// Kvelto's state in words, the inputs of the last alarm, siren, countdown
// and balance, as one JSON object.
QByteArray attributesJson(const AlarmSnapshot &snapshot);

Message stateMessage(const Topics &topics, const AlarmSnapshot &snapshot);
Message attributesMessage(const Topics &topics, const AlarmSnapshot &snapshot);
Message inputLineMessage(const Topics &topics, const AlarmSnapshot &snapshot, int input); // input 0..7
Message inputModeMessage(const Topics &topics, const AlarmSnapshot &snapshot, int input);
Message inputLatchMessage(const Topics &topics, const AlarmSnapshot &snapshot, int input);
// Siren, red lamp, green lamp.
QList<Message> outputMessages(const Topics &topics, const AlarmSnapshot &snapshot);
// What the diagnostics show: the port, gateway and held-arming troubles, the
// balance's figure, the messages waiting and when the oldest was queued.
QList<Message> diagnosticMessages(const Topics &topics, const AlarmSnapshot &snapshot);
// The figure a balance answer starts with, with a decimal point; NoValue
// for an answer without one.
QByteArray balanceFigure(const QString &balance);
// An event-log line; never retained.
Message logMessage(const Topics &topics, const QString &line);

// Every retained state message, as published again on each (re)connect:
// alarm state, attributes, each input, the outputs, the diagnostics, and
// availability last, once all it stands for is in place.
QList<Message> stateMessages(const Topics &topics, const AlarmSnapshot &snapshot);

} // namespace kvelto::mqtt
