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

// What every entity of the device shares: availability and the device.
QJsonObject entityBase(const DiscoveryIdentity &id, const Topics &topics, const QString &object)
{
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{id.nodeId}},
        {QStringLiteral("name"), QStringLiteral("Kvelto")},
        {QStringLiteral("model"), QStringLiteral("Kvelto")},
    };
    if (!id.version.isEmpty())
        device.insert(QStringLiteral("sw_version"), id.version);
    return {
        {QStringLiteral("unique_id"), id.nodeId + u'_' + object},
        {QStringLiteral("object_id"), id.nodeId + u'_' + object},
        {QStringLiteral("availability_topic"), topics.availability()},
        {QStringLiteral("payload_available"), QString::fromLatin1(Online)},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(Offline)},
        {QStringLiteral("device"), device},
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

QString deviceClassFor(quint8 mode)
{
    switch (mode) {
    case imEntry: return QStringLiteral("door");
    case imAlways: return QStringLiteral("safety");
    default: return {};
    }
}

Message panelConfig(const DiscoveryIdentity &id, const Topics &topics, CommandAccess access)
{
    QJsonObject config = entityBase(id, topics, QStringLiteral("alarm"));
    // The entity takes the device's name.
    config.insert(QStringLiteral("name"), QJsonValue::Null);
    config.insert(QStringLiteral("state_topic"), topics.state());
    config.insert(QStringLiteral("json_attributes_topic"), topics.attributes());
    config.insert(QStringLiteral("command_topic"), topics.command());
    switch (access) {
    case CommandAccess::None:
        config.insert(QStringLiteral("supported_features"), QJsonArray{});
        config.insert(QStringLiteral("code_arm_required"), false);
        config.insert(QStringLiteral("code_disarm_required"), false);
        break;
    case CommandAccess::WithoutCode:
        config.insert(QStringLiteral("supported_features"), QJsonArray{QStringLiteral("arm_away")});
        config.insert(QStringLiteral("code_arm_required"), false);
        config.insert(QStringLiteral("code_disarm_required"), false);
        break;
    case CommandAccess::RemoteCode:
        config.insert(QStringLiteral("supported_features"), QJsonArray{QStringLiteral("arm_away")});
        // Home Assistant asks for a code and passes it on unchecked.
        config.insert(QStringLiteral("code"), QStringLiteral("REMOTE_CODE"));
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
    QJsonObject config = entityBase(id, topics, object);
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
    QJsonObject config = entityBase(id, topics, QStringLiteral("siren"));
    config.insert(QStringLiteral("name"), QStringLiteral("Сирена"));
    config.insert(QStringLiteral("state_topic"), topics.siren());
    config.insert(QStringLiteral("payload_on"), QString::fromLatin1(onOffWord(true)));
    config.insert(QStringLiteral("payload_off"), QString::fromLatin1(onOffWord(false)));
    return {configTopic(id, QStringLiteral("binary_sensor"), QStringLiteral("siren")), compact(config)};
}

QList<Message> discoveryMessages(const DiscoveryIdentity &id, const Topics &topics, CommandAccess access,
    const std::array<quint8, 8> &modes)
{
    QList<Message> messages{panelConfig(id, topics, access)};
    for (int input = 0; input < 8; ++input)
        messages << inputConfig(id, topics, input, modes[size_t(input)]);
    messages << sirenConfig(id, topics);
    return messages;
}

} // namespace kvelto::mqtt
