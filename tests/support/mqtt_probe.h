#pragma once
// A real MQTT client for tests, on libmosquitto with its own network thread:
// subscribes, records every message with its retain flag and arrival time,
// and publishes commands.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace kvelto::test
{

struct ProbeMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
    std::chrono::steady_clock::time_point at;
};

struct ProbeOptions {
    int port = 0;
    QString user;
    QString password;
    QString caFile; // TLS when given
    QString certFile;
    QString keyFile;
};

class MqttProbe
{
public:
    MqttProbe();
    ~MqttProbe();
    MqttProbe(const MqttProbe &) = delete;
    MqttProbe &operator=(const MqttProbe &) = delete;

    // Connects (waiting for the broker's answer) and subscribes to the patterns.
    bool connect(const ProbeOptions &options, const std::vector<QString> &patterns);
    void disconnect();
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);
    // Waits until everything the broker had for this probe before now has
    // arrived (retained messages of its subscriptions, what others published
    // before): a message the probe sends itself comes back after all of it.
    // False after timeoutMs.
    bool flush(int timeoutMs);

    std::vector<ProbeMessage> messages() const;
    void clear();
    // The payloads that arrived on the topic, in order.
    std::vector<QByteArray> payloads(const QString &topic) const;
    std::optional<QByteArray> last(const QString &topic) const;
    // Index in messages() of the first message from index from on that
    // matches, waiting at most timeoutMs while the Qt event loop runs.
    std::optional<size_t> waitFor(
        const std::function<bool(const ProbeMessage &)> &match, int timeoutMs, size_t from = 0) const;
    std::optional<size_t> waitFor(
        const QString &topic, const QByteArray &payload, int timeoutMs, size_t from = 0) const;
    size_t count() const;
    QString error() const { return error_; }
    std::string dump() const;

private:
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    mosquitto *mosq_ = nullptr;
    bool looping_ = false;
    QByteArray flushTopic_; // the probe's own, never recorded
    int flushesAsked_ = 0;
    std::atomic<int> flushesSeen_{0};
    mutable std::mutex mutex_;
    std::vector<ProbeMessage> messages_;
    QString error_;
};

// Waits until the broker holds a retained message on the topic, as a
// subscriber coming now would be handed it: what one client published
// before that message has arrived too.
bool waitForRetained(const ProbeOptions &options, const QString &topic, int timeoutMs);

} // namespace kvelto::test
