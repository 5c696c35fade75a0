#include "mqtt/ha_discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kvelto::mqtt
{

namespace
{

QString configTopic(const DiscoveryIdentity &id, const QString &component, const QString &object)
{
    return id.discoveryPrefix + u'/' + component + u'/' + id.nodeId + u'/' + object
        + QStringLiteral("/config");
}

// What every entity of the device shares: its ids, availability, the
// device and the program that told of it.
QJsonObject entityBase(
    const DiscoveryIdentity &id, const Topics &topics, const QString &platform, const QString &object)
{
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id.nodeId}},
        {QStringLiteral("name"), QStringLiteral("Kvelto")},
        {QStringLiteral("manufacturer"), QStringLiteral("Kvelto")},
        {QStringLiteral("model"), QStringLiteral("Контроллер охраны на параллельном порту ПК")},
    };
    QJsonObject origin{{QStringLiteral("name"), QStringLiteral("Kvelto")}};
    if (!id.version.isEmpty()) {
        device.insert(QStringLiteral("sw_version"), id.version);
        origin.insert(QStringLiteral("sw_version"), id.version);
    }
    // Home Assistant refuses the whole entity for an address it cannot open.
    if (id.supportUrl.startsWith(QStringLiteral("https://"))
        || id.supportUrl.startsWith(QStringLiteral("http://")))
        origin.insert(QStringLiteral("support_url"), id.supportUrl);
    return {
        {QStringLiteral("unique_id"), id.nodeId + u'_' + object},
        {QStringLiteral("default_entity_id"), defaultEntityId(id, platform, object)},
        {QStringLiteral("availability_topic"), topics.availability()},
        {QStringLiteral("payload_available"), QString::fromLatin1(Online)},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(Offline)},
        {QStringLiteral("device"), device},
        {QStringLiteral("origin"), origin},
    };
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString nodeIdFor(const QString &topicPrefix)
{
    QString id = topicPrefix;
    for (QChar &c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-')
            c = u'_';
    return id;
}

QString defaultEntityId(const DiscoveryIdentity &id, const QString &platform, const QString &object)
{
    return platform + u'.' + (id.nodeId + u'_' + object).toLower().replace(u'-', u'_');
}

QString deviceClassFor(quint8 mode)
{
    switch (mode) {
    case imEntry: return QStringLiteral("door");
    case imAlways: return QStringLiteral("safety");
    default: return {};
    }
}

Message panelConfig(const DiscoveryIdentity &id, const Topics &topics, const PanelOffer &offer)
{
    QJsonObject config
        = entityBase(id, topics, QStringLiteral("alarm_control_panel"), QStringLiteral("alarm"));
    // The entity takes the device's name.
    config.insert(QStringLiteral("name"), QJsonValue::Null);
    config.insert(QStringLiteral("state_topic"), topics.state());
    config.insert(QStringLiteral("json_attributes_topic"), topics.attributes());
    config.insert(QStringLiteral("command_topic"), topics.command());
    QJsonArray features{QStringLiteral("arm_away")};
    if (offer.armHome)
        features << QStringLiteral("arm_home");
    if (offer.trigger)
        features << QStringLiteral("trigger");
    switch (offer.access) {
    case CommandAccess::None:
        config.insert(QStringLiteral("supported_features"), QJsonArray{});
        config.insert(QStringLiteral("code_arm_required"), false);
        config.insert(QStringLiteral("code_disarm_required"), false);
        break;
    case CommandAccess::WithoutCode:
        config.insert(QStringLiteral("supported_features"), features);
        config.insert(QStringLiteral("code_arm_required"), false);
        config.insert(QStringLiteral("code_disarm_required"), false);
        config.insert(QStringLiteral("code_trigger_required"), false);
        break;
    case CommandAccess::RemoteCode:
        config.insert(QStringLiteral("supported_features"), features);
        // Home Assistant asks for a code and passes it on unchecked.
        config.insert(QStringLiteral("code"),
            offer.textCode ? QStringLiteral("REMOTE_CODE_TEXT") : QStringLiteral("REMOTE_CODE"));
        config.insert(QStringLiteral("command_template"),
            QStringLiteral("{\"action\":\"{{ action }}\",\"code\":\"{{ code }}\"}"));
        break;
    }
    return {configTopic(id, QStringLiteral("alarm_control_panel"), QStringLiteral("alarm")), compact(config)};
}

Message inputConfig(const DiscoveryIdentity &id, const Topics &topics, int input, quint8 mode)
{
    const QString object = QStringLiteral("input%1").arg(input + 1);
    const QString topic = configTopic(id, QStringLiteral("binary_sensor"), object);
    if (mode == imDisabled)
        return {topic, {}};
    QJsonObject config = entityBase(id, topics, QStringLiteral("binary_sensor"), object);
    config.insert(QStringLiteral("name"), QStringLiteral("Вход %1").arg(input + 1));
    config.insert(QStringLiteral("state_topic"), topics.input(input + 1));
    config.insert(QStringLiteral("payload_on"), QString::fromLatin1(lineWord(true)));
    config.insert(QStringLiteral("payload_off"), QString::fromLatin1(lineWord(false)));
    const QString deviceClass = deviceClassFor(mode);
    if (!deviceClass.isEmpty())
        config.insert(QStringLiteral("device_class"), deviceClass);
    return {topic, compact(config)};
}

Message sirenConfig(const DiscoveryIdentity &id, const Topics &topics)
{
    QJsonObject config = entityBase(id, topics, QStringLiteral("binary_sensor"), QStringLiteral("siren"));
    config.insert(QStringLiteral("name"), QStringLiteral("Сирена"));
    config.insert(QStringLiteral("state_topic"), topics.siren());
    config.insert(QStringLiteral("payload_on"), QString::fromLatin1(onOffWord(true)));
    config.insert(QStringLiteral("payload_off"), QString::fromLatin1(onOffWord(false)));
    return {configTopic(id, QStringLiteral("binary_sensor"), QStringLiteral("siren")), compact(config)};
}

QList<Message> diagnosticConfigs(const DiscoveryIdentity &id, const Topics &topics)
{
    struct Entity {
        const char *platform;
        const char *object;
        const char *name;
        QString stateTopic;
        // device_class, state_class, value_template, icon where given
        const char *deviceClass;
        const char *stateClass;
        const char *valueTemplate;
        const char *icon;
    };
    const Entity entities[] = {
        {"binary_sensor", "port_trouble", "Порт", topics.portTrouble(), "problem", nullptr, nullptr, nullptr},
        {"binary_sensor", "gateway_trouble", "Шлюз СМС", topics.gatewayTrouble(), "problem", nullptr, nullptr,
            nullptr},
        {"binary_sensor", "arming_held", "Постановка задержана", topics.armingTrouble(), "problem", nullptr,
            nullptr, nullptr},
        // The figure the gateway's answer starts with; its whole text is the
        // panel's attribute "balance".
        {"sensor", "balance", "Баланс", topics.balance(), nullptr, "measurement", nullptr, "mdi:cash"},
        {"sensor", "outbox_waiting", "Сообщений в очереди", topics.outboxWaiting(), nullptr, "measurement",
            nullptr, "mdi:email-arrow-right-outline"},
        {"sensor", "outbox_oldest", "Старейшее в очереди", topics.outboxOldest(), "timestamp", nullptr,
            nullptr, nullptr},
        // A state is at most 255 characters; a gateway's answer may be longer.
        {"sensor", "log", "Журнал", topics.log(), nullptr, nullptr, "{{ value[:255] }}",
            "mdi:text-box-outline"},
    };
    QList<Message> messages;
    for (const Entity &e : entities) {
        const QString platform = QString::fromLatin1(e.platform);
        const QString object = QString::fromLatin1(e.object);
        QJsonObject config = entityBase(id, topics, platform, object);
        config.insert(QStringLiteral("name"), QString::fromUtf8(e.name));
        config.insert(QStringLiteral("state_topic"), e.stateTopic);
        config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
        if (platform == QLatin1String("binary_sensor")) {
            config.insert(QStringLiteral("payload_on"), QString::fromLatin1(onOffWord(true)));
            config.insert(QStringLiteral("payload_off"), QString::fromLatin1(onOffWord(false)));
        }
        const std::pair<const char *, const char *> optional[] = {{"device_class", e.deviceClass},
            {"state_class", e.stateClass}, {"value_template", e.valueTemplate}, {"icon", e.icon}};
        for (const auto &[key, value] : optional)
            if (value)
                config.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        messages << Message{configTopic(id, platform, object), compact(config)};
    }
    return messages;
}

QList<Message> discoveryMessages(const DiscoveryIdentity &id, const Topics &topics, const PanelOffer &offer,
    const std::array<quint8, 8> &modes)
{
    QList<Message> messages{panelConfig(id, topics, offer)};
    for (int input = 0; input < 8; ++input)
        messages << inputConfig(id, topics, input, modes[size_t(input)]);
    messages << sirenConfig(id, topics) << diagnosticConfigs(id, topics);
    return messages;
}

} // namespace kvelto::mqtt
