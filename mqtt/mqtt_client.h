#pragma once
// A connection to an MQTT broker through libmosquitto, kept up by a worker
// thread of its own: the name lookup, connecting, TLS, reading, writing,
// keep-alive and reconnecting with back-off all happen there, so a slow,
// dead or unreachable broker never holds up the thread that owns the client.
// That thread only hands messages over (libmosquitto queues them) and hears
// of the connection and of incoming messages through queued signals.

#include "mqtt/mqtt_message.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace kvelto::mqtt
{

// The largest payload taken in: a command or Home Assistant's status is a
// few dozen bytes, and whatever a broker lets through beyond this is not
// copied, handed on or read.
inline constexpr int MostIncomingPayload = 4096;
// How much of a payload refused for its size is handed on, to tell it by.
inline constexpr int RefusedPayloadHead = 32;

struct ClientOptions {
    QString host;
    int port = 1883;
    QString user;
    QString password;
    QString caFile; // TLS when given
    QString certFile;
    QString keyFile;
    QString clientId;
    int keepAlive = 30;
    int protocolVersion = 4; // 4: MQTT 3.1.1, 5: MQTT 5
    int qos = 1;
    Message will; // sent by the broker when the connection dies; none when its topic is empty
    // Waits between attempts: the first, doubled after each failure up to the most.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds mostRetry{30000};
};

class MqttClient : public QObject
{
    Q_OBJECT

public:
    explicit MqttClient(ClientOptions options, QObject *parent = nullptr);
    ~MqttClient() override;
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Sets the connection up and starts connecting in the background. False,
    // with the reason, when the options can never work (a TLS file that
    // cannot be read, say); nothing runs then.
    bool start(QString *reason);
    bool isConnected() const { return connected_; }
    // Hands a message to the connection; false when there is none (the
    // message is dropped: what matters is published again on connecting).
    bool publish(const Message &message);
    // Subscribes to the topics in one request; subscribed() tells the
    // broker's answer.
    bool subscribe(const QStringList &topics);
    // The QoS of what is published and subscribed from now on: lowered to
    // what a broker takes.
    int qos() const { return options_.qos; }
    void setQos(int qos) { options_.qos = qos; }
    // Publishes the farewell messages while connected, closes the connection
    // and waits at most waitMs for the worker; one still busy (in a name
    // lookup, say) is left to end on its own.
    void stop(const QList<Message> &farewell, int waitMs);

signals:
    // The broker accepted the connection; the highest QoS it said it takes
    // (MQTT 5), 2 when it said none.
    void connected(int maximumQos);
    // An attempt failed or the connection ended; the worker tries again.
    void disconnected(const QString &reason);
    // The broker's answer to subscribe(): per topic, in order, the QoS it
    // granted, or 128 or more where it refused the topic.
    void subscribed(const QList<int> &granted);
    // retained: the broker kept it from before (a subscriber's first
    // delivery), not published just now.
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);
    // A message larger than MostIncomingPayload came and was dropped: its
    // size, and no more than RefusedPayloadHead bytes of its beginning.
    void messageTooLarge(const QString &topic, qsizetype size, const QByteArray &head);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared> &shared);

    ClientOptions options_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    bool connected_ = false;
};

} // namespace kvelto::mqtt
