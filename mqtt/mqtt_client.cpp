#include "mqtt/mqtt_client.h"

#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace kvelto::mqtt
{

namespace
{

// libmosquitto wants one initialisation per process, before any handle.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// An encrypted key is refused rather than asked for on a terminal.
int noKeyPassword(char *, int, int, void *)
{
    return 0;
}

std::string describe(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO && savedErrno != 0)
        return std::system_category().message(savedErrno);
    return mosquitto_strerror(rc);
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

const char *orNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

} // namespace

// What the worker and the owner share. The owner pointer is the only way
// back to the owner's thread, and is cleared before the owner goes.
struct MqttClient::Shared {
    ~Shared()
    {
        if (mosq)
            mosquitto_destroy(mosq);
    }

    // Runs f with the owner on the owner's thread, if there still is an owner.
    void post(std::function<void(MqttClient *)> f)
    {
        const std::lock_guard lock(mutex);
        if (!owner)
            return;
        MqttClient *target = owner;
        QMetaObject::invokeMethod(
            target, [target, f = std::move(f)] { f(target); }, Qt::QueuedConnection);
    }
    bool stopping()
    {
        const std::lock_guard lock(mutex);
        return stopRequested;
    }
    // Goes on while not stopped, or while a farewell is still being sent.
    bool keepLooping()
    {
        const std::lock_guard lock(mutex);
        return !stopRequested || closing;
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    bool closing = false;
    bool finished = false;
    MqttClient *owner = nullptr;

    mosquitto *mosq = nullptr;
    std::string host;
    int port = 0;
    int keepAlive = 30;
    int protocolVersion = 4;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds mostRetry{30000};
    // Worker-thread only: how the current attempt went.
    bool accepted = false;
    std::string refusal;
};

MqttClient::MqttClient(ClientOptions options, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , shared_(std::make_shared<Shared>())
{
}

MqttClient::~MqttClient()
{
    stop({}, 2000);
}

bool MqttClient::start(QString *reason)
{
    initLibrary();
    Shared &s = *shared_;
    s.host = options_.host.toStdString();
    s.port = options_.port;
    s.keepAlive = options_.keepAlive;
    s.protocolVersion = options_.protocolVersion;
    s.firstRetry = options_.firstRetry;
    s.mostRetry = std::max(options_.mostRetry, options_.firstRetry);
    s.mosq = mosquitto_new(utf8(options_.clientId).constData(), true, &s);
    if (!s.mosq) {
        *reason = QStringLiteral("не удалось создать клиента MQTT");
        return false;
    }
    mosquitto_threaded_set(s.mosq, true);
    mosquitto_int_option(s.mosq, MOSQ_OPT_PROTOCOL_VERSION,
        options_.protocolVersion == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    if (!options_.user.isEmpty())
        mosquitto_username_pw_set(s.mosq, utf8(options_.user).constData(), orNull(utf8(options_.password)));
    // The will goes at QoS 1 at most: a broker that takes no QoS 2 refuses
    // the connection for a will of 2 before saying what it takes, and a
    // retained "offline" told twice is no harm.
    if (!options_.will.topic.isEmpty())
        mosquitto_will_set(s.mosq, utf8(options_.will.topic).constData(), int(options_.will.payload.size()),
            options_.will.payload.constData(), std::min(options_.qos, 1), options_.will.retain);
    if (!options_.caFile.isEmpty()) {
        const QByteArray ca = utf8(options_.caFile);
        const QByteArray cert = utf8(options_.certFile);
        const QByteArray key = utf8(options_.keyFile);
        if (mosquitto_tls_set(s.mosq, ca.constData(), nullptr, orNull(cert), orNull(key), noKeyPassword)
            != MOSQ_ERR_SUCCESS) {
            QStringList files{options_.caFile, options_.certFile, options_.keyFile};
            files.removeAll(QString());
            *reason = QStringLiteral("не читаются файлы TLS: ") + files.join(QStringLiteral(", "));
            return false;
        }
        mosquitto_tls_opts_set(s.mosq, 1 /* verify the broker */, nullptr, nullptr);
    }

    mosquitto_connect_v5_callback_set(
        s.mosq, [](mosquitto *, void *data, int rc, int, const mosquitto_property *properties) {
            auto *shared = static_cast<Shared *>(data);
            if (rc != 0) {
                shared->refusal = shared->protocolVersion == 5 ? mosquitto_reason_string(rc)
                                                               : mosquitto_connack_string(rc);
                return;
            }
            shared->accepted = true;
            // MQTT 5 tells a broker's highest QoS in its answer; without it, 2.
            std::uint8_t maximumQos = 2;
            mosquitto_property_read_byte(properties, MQTT_PROP_MAXIMUM_QOS, &maximumQos, false);
            shared->post([maximumQos](MqttClient *client) {
                client->connected_ = true;
                emit client->connected(maximumQos);
            });
        });
    mosquitto_message_callback_set(s.mosq, [](mosquitto *, void *data, const mosquitto_message *message) {
        auto *shared = static_cast<Shared *>(data);
        const QString topic = QString::fromUtf8(message->topic);
        if (message->payloadlen > MostIncomingPayload) {
            const qsizetype size = message->payloadlen;
            const QByteArray head(static_cast<const char *>(message->payload), RefusedPayloadHead);
            shared->post(
                [topic, size, head](MqttClient *client) { emit client->messageTooLarge(topic, size, head); });
            return;
        }
        const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
        const bool retained = message->retain;
        shared->post([topic, payload, retained](
                         MqttClient *client) { emit client->messageReceived(topic, payload, retained); });
    });
    mosquitto_subscribe_callback_set(s.mosq, [](mosquitto *, void *data, int, int count, const int *granted) {
        QList<int> answer(granted, granted + count);
        static_cast<Shared *>(data)->post([answer](MqttClient *client) { emit client->subscribed(answer); });
    });

    s.owner = this;
    worker_ = std::thread(&MqttClient::run, shared_);
    return true;
}

void MqttClient::run(const std::shared_ptr<Shared> &shared)
{
    Shared &s = *shared;
    auto delay = s.firstRetry;
    bool first = true;
    while (!s.stopping()) {
        s.accepted = false;
        s.refusal.clear();
        errno = 0;
        // The name lookup of the first attempt and of each retry happens here.
        int rc = first ? mosquitto_connect_async(s.mosq, s.host.c_str(), s.port, s.keepAlive)
                       : mosquitto_reconnect_async(s.mosq);
        int savedErrno = errno;
        first = false;
        while (rc == MOSQ_ERR_SUCCESS && s.keepLooping()) {
            errno = 0;
            rc = mosquitto_loop(s.mosq, 1000, 1);
            savedErrno = errno;
        }
        if (s.stopping())
            break;
        const std::string reason = s.refusal.empty() ? describe(rc, savedErrno) : s.refusal;
        if (s.accepted)
            delay = s.firstRetry;
        s.post([reason](MqttClient *client) {
            client->connected_ = false;
            emit client->disconnected(QString::fromStdString(reason));
        });
        std::unique_lock lock(s.mutex);
        s.wake.wait_for(lock, delay, [&s] { return s.stopRequested; });
        delay = std::min(delay * 2, s.mostRetry);
    }
    const std::lock_guard lock(s.mutex);
    s.finished = true;
    s.wake.notify_all();
}

bool MqttClient::publish(const Message &message)
{
    if (!connected_)
        return false;
    return mosquitto_publish(shared_->mosq, nullptr, utf8(message.topic).constData(),
               int(message.payload.size()), message.payload.constData(), options_.qos, message.retain)
        == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const QStringList &topics)
{
    if (!connected_ || topics.isEmpty())
        return false;
    std::vector<QByteArray> names;
    std::vector<char *> pointers;
    names.reserve(size_t(topics.size()));
    pointers.reserve(size_t(topics.size()));
    for (const QString &topic : topics)
        names.push_back(utf8(topic));
    for (QByteArray &name : names)
        pointers.push_back(name.data());
    return mosquitto_subscribe_multiple(
               shared_->mosq, nullptr, int(pointers.size()), pointers.data(), options_.qos, 0, nullptr)
        == MOSQ_ERR_SUCCESS;
}

void MqttClient::stop(const QList<Message> &farewell, int waitMs)
{
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    const bool wasConnected = connected_;
    for (const Message &message : farewell)
        publish(message);
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopRequested = true;
        shared_->closing = wasConnected;
    }
    connected_ = false;
    // Queues the DISCONNECT after the farewell and wakes the worker's loop.
    mosquitto_disconnect(shared_->mosq);
    shared_->wake.notify_all();
    std::unique_lock lock(shared_->mutex);
    const bool finished = shared_->wake.wait_for(
        lock, std::chrono::milliseconds(waitMs), [this] { return shared_->finished; });
    lock.unlock();
    if (finished)
        worker_.join();
    else
        worker_.detach(); // it holds its share of the handle until it ends
}

} // namespace kvelto::mqtt
