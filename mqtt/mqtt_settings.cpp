#include "mqtt/mqtt_settings.h"

#include "conf/kvelto_conf.h"

#include <QSysInfo>

namespace kvelto::mqtt
{

namespace
{

// Client ids must differ between installations on one broker: the machine's
// name makes the default do so.
QString defaultClientId()
{
    QString id = QStringLiteral("kvelto-") + QSysInfo::machineHostName();
    return id.left(23); // the longest id every MQTT 3.1.1 broker must take
}

} // namespace

MqttSettings MqttSettings::fromConf(const KveltoConf &conf)
{
    ConfReader keys(conf);
    MqttSettings s;
    s.host = keys.text(QStringLiteral("mqtt/host"), QString()).trimmed();
    s.caFile = keys.text(QStringLiteral("mqtt/tls_ca_file"), QString());
    s.certFile = keys.text(QStringLiteral("mqtt/tls_cert_file"), QString());
    s.keyFile = keys.text(QStringLiteral("mqtt/tls_key_file"), QString());
    s.port = keys.integer(QStringLiteral("mqtt/port"), s.tls() ? 8883 : 1883, 1, 65535);
    s.user = keys.text(QStringLiteral("mqtt/user"), QString());
    s.password = keys.text(QStringLiteral("mqtt/password"), QString());
    s.clientId = keys.text(QStringLiteral("mqtt/client_id"), QString());
    if (s.clientId.isEmpty())
        s.clientId = defaultClientId();
    s.topicPrefix = keys.text(QStringLiteral("mqtt/topic_prefix"), s.topicPrefix);
    s.discoveryPrefix = keys.text(QStringLiteral("mqtt/discovery_prefix"), s.discoveryPrefix);
    s.haStatusTopic
        = keys.text(QStringLiteral("mqtt/ha_status_topic"), s.discoveryPrefix + QStringLiteral("/status"))
              .trimmed();
    s.qos = keys.integer(QStringLiteral("mqtt/qos"), s.qos, 0, 2);
    s.keepAlive = keys.integer(QStringLiteral("mqtt/keepalive"), s.keepAlive, 5, 3600);
    s.protocolVersion = keys.integer(QStringLiteral("mqtt/protocol_version"), s.protocolVersion, 4, 5);
    s.code = keys.text(QStringLiteral("mqtt/code"), QString());
    s.allowWithoutCode = keys.flag(QStringLiteral("mqtt/allow_without_code"), false);
    s.allowTrigger = keys.flag(QStringLiteral("mqtt/allow_trigger"), false);
    s.lamps = keys.flag(QStringLiteral("mqtt/lamps"), true);
    s.refused = keys.problems();
    return s;
}

QStringList problemsOf(const MqttSettings &s)
{
    QStringList problems;
    const auto invalidTopic = [](const QString &t) {
        return t.isEmpty() || t.startsWith(u'/') || t.endsWith(u'/') || t.contains(u'+') || t.contains(u'#');
    };
    if (invalidTopic(s.topicPrefix))
        problems << QStringLiteral("MQTT: недопустимый префикс топиков mqtt/topic_prefix = \"%1\"")
                        .arg(s.topicPrefix);
    if (invalidTopic(s.discoveryPrefix))
        problems << QStringLiteral("MQTT: недопустимый префикс обнаружения mqtt/discovery_prefix = \"%1\"")
                        .arg(s.discoveryPrefix);
    // One taken from a refused discovery prefix is not told again.
    if (!s.haStatusTopic.isEmpty() && invalidTopic(s.haStatusTopic) && !invalidTopic(s.discoveryPrefix))
        problems
            << QStringLiteral("MQTT: недопустимый топик mqtt/ha_status_topic = \"%1\"").arg(s.haStatusTopic);
    if (s.certFile.isEmpty() != s.keyFile.isEmpty())
        problems << QStringLiteral("MQTT: mqtt/tls_cert_file и mqtt/tls_key_file задаются только вместе");
    if (!s.certFile.isEmpty() && !s.tls())
        problems << QStringLiteral("MQTT: сертификат клиента без mqtt/tls_ca_file");
    return problems;
}

} // namespace kvelto::mqtt
