#include "mqtt_probe.h"

#include <QElapsedTimer>
#include <QTest>

#include <mosquitto.h>

#include <atomic>

namespace kvelto::test
{

namespace
{

std::atomic<int> probeNumber{0};

} // namespace

MqttProbe::MqttProbe()
{
    mosquitto_lib_init();
}

MqttProbe::~MqttProbe()
{
    disconnect();
}

void MqttProbe::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *probe = static_cast<MqttProbe *>(self);
    if (message->topic == probe->flushTopic_) {
        probe->flushesSeen_
            = QByteArray(static_cast<const char *>(message->payload), message->payloadlen).toInt();
        return;
    }
    ProbeMessage received{QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen), message->retain,
        std::chrono::steady_clock::now()};
    const std::lock_guard lock(probe->mutex_);
    probe->messages_.push_back(std::move(received));
}

bool MqttProbe::connect(const ProbeOptions &options, const std::vector<QString> &patterns)
{
    disconnect();
    error_.clear();
    const QByteArray id = QByteArray("kvelto-probe-") + QByteArray::number(::getpid()) + '-'
        + QByteArray::number(probeNumber++);
    flushTopic_ = "kvelto-probe/" + id + "/flush";
    flushesAsked_ = 0;
    flushesSeen_ = 0;
    mosq_ = mosquitto_new(id.constData(), true, this);
    if (!mosq_) {
        error_ = QStringLiteral("mosquitto_new failed");
        return false;
    }
    mosquitto_message_callback_set(mosq_, &MqttProbe::onMessage);
    if (!options.user.isEmpty())
        mosquitto_username_pw_set(
            mosq_, options.user.toUtf8().constData(), options.password.toUtf8().constData());
    if (!options.caFile.isEmpty()) {
        const QByteArray cert = options.certFile.toUtf8();
        const QByteArray key = options.keyFile.toUtf8();
        if (mosquitto_tls_set(mosq_, options.caFile.toUtf8().constData(), nullptr,
                cert.isEmpty() ? nullptr : cert.constData(), key.isEmpty() ? nullptr : key.constData(),
                nullptr)
            != MOSQ_ERR_SUCCESS) {
            error_ = QStringLiteral("mosquitto_tls_set failed");
            return false;
        }
    }
    // The answer to the connect comes through the loop; wait for it here.
    mosquitto_connect_callback_set(mosq_, [](mosquitto *, void *self, int rc) {
        static_cast<MqttProbe *>(self)->error_ = QString::fromLatin1(mosquitto_connack_string(rc));
    });
    int rc = mosquitto_connect(mosq_, "127.0.0.1", options.port, 30);
    if (rc != MOSQ_ERR_SUCCESS) {
        error_ = QString::fromLatin1(mosquitto_strerror(rc));
        return false;
    }
    for (const QString &pattern : patterns)
        mosquitto_subscribe(mosq_, nullptr, pattern.toUtf8().constData(), 1);
    mosquitto_subscribe(mosq_, nullptr, flushTopic_.constData(), 1);
    // Read the CONNACK and SUBACKs before anything else is waited for.
    for (int i = 0; i < 50 && error_.isEmpty(); ++i)
        mosquitto_loop(mosq_, 100, 1);
    if (error_ != QString::fromLatin1(mosquitto_connack_string(0)))
        return false;
    for (int i = 0; i < 5; ++i)
        mosquitto_loop(mosq_, 20, 1);
    rc = mosquitto_loop_start(mosq_);
    looping_ = rc == MOSQ_ERR_SUCCESS;
    return looping_;
}

void MqttProbe::disconnect()
{
    if (!mosq_)
        return;
    if (looping_) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        looping_ = false;
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

bool MqttProbe::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    return mosq_
        && mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(), int(payload.size()),
               payload.constData(), 1, retain)
        == MOSQ_ERR_SUCCESS;
}

bool MqttProbe::flush(int timeoutMs)
{
    const int asked = ++flushesAsked_;
    if (!publish(QString::fromUtf8(flushTopic_), QByteArray::number(asked)))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (flushesSeen_ < asked) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

std::vector<ProbeMessage> MqttProbe::messages() const
{
    const std::lock_guard lock(mutex_);
    return messages_;
}

size_t MqttProbe::count() const
{
    const std::lock_guard lock(mutex_);
    return messages_.size();
}

void MqttProbe::clear()
{
    const std::lock_guard lock(mutex_);
    messages_.clear();
}

std::vector<QByteArray> MqttProbe::payloads(const QString &topic) const
{
    std::vector<QByteArray> found;
    for (const ProbeMessage &m : messages())
        if (m.topic == topic)
            found.push_back(m.payload);
    return found;
}

std::optional<QByteArray> MqttProbe::last(const QString &topic) const
{
    const std::vector<QByteArray> found = payloads(topic);
    if (found.empty())
        return std::nullopt;
    return found.back();
}

std::optional<size_t> MqttProbe::waitFor(
    const std::function<bool(const ProbeMessage &)> &match, int timeoutMs, size_t from) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            for (size_t i = from; i < messages_.size(); ++i)
                if (match(messages_[i]))
                    return i;
        }
        if (timer.elapsed() >= timeoutMs)
            return std::nullopt;
        QTest::qWait(5);
    }
}

std::optional<size_t> MqttProbe::waitFor(
    const QString &topic, const QByteArray &payload, int timeoutMs, size_t from) const
{
    return waitFor(
        [&](const ProbeMessage &m) { return m.topic == topic && m.payload == payload; }, timeoutMs, from);
}

std::string MqttProbe::dump() const
{
    std::string text;
    for (const ProbeMessage &m : messages())
        text += (m.topic + (m.retained ? QStringLiteral(" (retained) ") : QStringLiteral(" "))
                    + QString::fromUtf8(m.payload))
                    .toStdString()
            + "\n";
    return text;
}

bool waitForRetained(const ProbeOptions &options, const QString &topic, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        MqttProbe probe;
        if (probe.connect(options, {topic})
            && probe.waitFor([](const ProbeMessage &m) { return m.retained; }, 200))
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace kvelto::test
