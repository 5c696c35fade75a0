#pragma once
// The alarm on a broker: tells it what changes of the controller, only when
// it changes, publishes everything retained again on every (re)connect and
// when Home Assistant comes back, and turns commands from the command topic
// into arm and disarm requests once the code guard lets them through. On
// connecting it subscribes first and says it is online only once the broker
// has taken the subscription, so that no command sent on seeing it is lost. Knows nothing of the window: the
// glue in form_link.h feeds it and carries its requests out.

#include "mqtt/alarm_snapshot.h"
#include "access/code_book.h"
#include "access/code_guard.h"
#include "mqtt/ha_discovery.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_settings.h"
#include "mqtt/remote_command.h"

#include <QObject>

#include <memory>

namespace kvelto::mqtt
{

class AlarmBridge : public QObject
{
    Q_OBJECT

public:
    // Commands are taken with MQTT's own code and with the codes of users;
    // the guard is the program's one, shared with every other way in.
    AlarmBridge(MqttSettings settings, AlarmSnapshot initial, access::CodeGuard &guard,
        const access::CodeBook &users = {}, QObject *parent = nullptr);
    ~AlarmBridge() override;
    AlarmBridge(const AlarmBridge &) = delete;
    AlarmBridge &operator=(const AlarmBridge &) = delete;

    // Starts connecting; false when the settings cannot work (logged through
    // logLine), and nothing is published then.
    bool start();
    // Waits between connection attempts; tests shorten them before start().
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds most);
    // Armed home is set: ARM_HOME is offered and taken. Before start().
    void setArmHomeOffered(bool offered) { armHomeOffered_ = offered; }
    bool isConnected() const;
    const AlarmSnapshot &snapshot() const { return snapshot_; }

    // --- what the controller tells; each publishes what changed
    // All of a moment at once: the lines, the state, the latches, the
    // modes, the outputs, then the attributes once, then the diagnostics.
    void update(const AlarmSnapshot &now);
    void setState(quint8 state, const QString &stateWords);
    void setLines(quint8 lines);
    void setLatches(quint8 latches);
    void setModes(const std::array<quint8, 8> &modes);
    void setOutputs(bool siren, bool red, bool green);
    void setCountdown(const QString &text);
    void setAlarmInputs(const QString &inputs);
    void setBalance(const QString &text);
    void publishLogLine(const QString &line);

signals:
    // A remote command passed the code guard and fits the state.
    void armRequested();
    void armHomeRequested();
    // A panic from outside; source names the way and whose code ("MQTT, Анна").
    void triggerRequested(const QString &source);
    void disarmRequested();
    // A line for the event log.
    void logLine(const QString &text);
    // The broker connection came up or went down.
    void connectionChanged(bool connected);

private:
    void connected(int maximumQos);
    // A broker that takes less than the QoS asked: everything goes at what
    // it takes from now on, told once.
    void lowerQos(int taken);
    void subscribed(const QList<int> &granted);
    // Discovery and every retained state message, availability last.
    void publishAll();
    void disconnected(const QString &reason);
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);
    void messageTooLarge(const QString &topic, qsizetype size, const QByteArray &head);
    void runCommand(const QByteArray &payload);
    // What a payload is shown as: its command's word, never a code.
    QString shownCommand(const RemoteCommand &command) const;
    void publish(const Message &message);
    bool isLampTopic(const QString &topic) const;
    void publishAttributes();
    // Publishes the outputs of snapshot_ that differ from `before`.
    void publishOutputs(const AlarmSnapshot &before);
    // Publishes each message of now that differs from its place in was.
    void publishChanged(const QList<Message> &now, const QList<Message> &was);
    using InputMessage = Message (*)(const Topics &, const AlarmSnapshot &, int);
    // Publishes the message of each input whose bit changed.
    void setInputBits(quint8 AlarmSnapshot::*field, quint8 bits, InputMessage message);
    void setAttribute(QString AlarmSnapshot::*field, const QString &text);
    QString brokerName() const;
    PanelOffer panelOffer() const;

    MqttSettings settings_;
    Topics topics_;
    DiscoveryIdentity identity_;
    AlarmSnapshot snapshot_;
    access::CodeGuard &guard_;
    access::CodeBook codes_;
    ClientOptions options_;
    std::unique_ptr<MqttClient> client_;
    bool armHomeOffered_ = false;
    bool qosLowered_ = false;
    bool everConnected_ = false;
    // Connected, the subscription asked for and not yet answered.
    bool subscribing_ = false;
    bool outageLogged_ = false;
};

} // namespace kvelto::mqtt
