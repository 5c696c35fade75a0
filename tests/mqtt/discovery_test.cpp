// Home Assistant discovery: the panel, a sensor per input by its mode, the
// siren, the diagnostics; what every entity shares.
#include "mqtt/ha_discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::mqtt;

namespace
{

QJsonObject json(const Message &m)
{
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(m.payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << m.payload.toStdString();
    return d.object();
}

const Topics topics(QStringLiteral("kvelto"));
const DiscoveryIdentity identity{QStringLiteral("homeassistant"), QStringLiteral("kvelto"),
    QStringLiteral("1.0"), QStringLiteral("https://example.org/kvelto/README.md")};

} // namespace

TEST(Discovery, PanelOffersWhatTheCodeSettingsAllow)
{
    const struct {
        PanelOffer offer;
        bool armAway;
        const char *code; // nullptr: none
    } cases[] = {
        {{CommandAccess::None}, false, nullptr},
        {{CommandAccess::WithoutCode}, true, nullptr},
        {{CommandAccess::RemoteCode}, true, "REMOTE_CODE"},
        // A code with letters cannot be typed on a keypad.
        {{CommandAccess::RemoteCode, true}, true, "REMOTE_CODE_TEXT"},
    };
    for (const auto &c : cases) {
        const Message m = panelConfig(identity, topics, c.offer);
        EXPECT_EQ(m.topic, QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config"));
        EXPECT_TRUE(m.retain);
        const QJsonObject o = json(m);
        EXPECT_EQ(o.value("state_topic").toString(), QStringLiteral("kvelto/state"));
        EXPECT_EQ(o.value("command_topic").toString(), QStringLiteral("kvelto/command"));
        EXPECT_EQ(o.value("json_attributes_topic").toString(), QStringLiteral("kvelto/attributes"));
        EXPECT_EQ(o.value("availability_topic").toString(), QStringLiteral("kvelto/availability"));
        EXPECT_EQ(o.value("unique_id").toString(), QStringLiteral("kvelto_alarm"));
        EXPECT_EQ(o.value("supported_features").toArray().contains(QStringLiteral("arm_away")), c.armAway);
        EXPECT_FALSE(o.value("supported_features").toArray().contains(QStringLiteral("arm_home")));
        EXPECT_EQ(o.value("code").toString(), QString::fromLatin1(c.code));
        if (c.code) {
            // What Home Assistant will send is what the command parser reads.
            EXPECT_TRUE(o.value("command_template").toString().contains(QStringLiteral("\"code\"")));
        } else {
            EXPECT_FALSE(o.value("code_arm_required").toBool(true));
            EXPECT_FALSE(o.value("code_disarm_required").toBool(true));
        }
        const QJsonObject device = o.value("device").toObject();
        EXPECT_EQ(device.value("identifiers").toArray().first().toString(), QStringLiteral("kvelto"));
        EXPECT_EQ(device.value("name").toString(), QStringLiteral("Kvelto"));
    }
}

TEST(Discovery, ArmHomeIsOfferedOnlyWhereItIsSetAndCommandsAreTaken)
{
    const struct {
        PanelOffer offer;
        QJsonArray features;
    } cases[] = {
        {{CommandAccess::RemoteCode, false, true}, {"arm_away", "arm_home"}},
        {{CommandAccess::WithoutCode, false, true}, {"arm_away", "arm_home"}},
        {{CommandAccess::None, false, true}, {}},
        {{CommandAccess::RemoteCode, false, false}, {"arm_away"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            json(panelConfig(identity, topics, c.offer)).value("supported_features").toArray(), c.features)
            << int(c.offer.access);
}

TEST(Discovery, TheTriggerIsOfferedOnlyWhereAllowedWithTheCodeAsTheOthers)
{
    const QJsonObject withCode
        = json(panelConfig(identity, topics, {CommandAccess::RemoteCode, false, false, true}));
    EXPECT_EQ(withCode.value("supported_features").toArray(), QJsonArray({"arm_away", "trigger"}));
    // Home Assistant asks the code for a trigger too unless told otherwise.
    EXPECT_FALSE(withCode.contains("code_trigger_required"));
    const QJsonObject without
        = json(panelConfig(identity, topics, {CommandAccess::WithoutCode, false, true, true}));
    EXPECT_EQ(without.value("supported_features").toArray(), QJsonArray({"arm_away", "arm_home", "trigger"}));
    EXPECT_FALSE(without.value("code_trigger_required").toBool(true));
}

TEST(Discovery, InputSensorClassFollowsItsModeDisabledRemovesIt)
{
    const struct {
        quint8 mode;
        const char *deviceClass; // nullptr: none
    } cases[] = {
        {imEntry, "door"},
        {imAlways, "safety"},
        {imArm, nullptr},
        {imDisarm, nullptr},
        {imMode, nullptr},
        {imDisabled, nullptr},
    };
    for (const auto &c : cases) {
        const Message m = inputConfig(identity, topics, 2, c.mode);
        EXPECT_EQ(m.topic, QStringLiteral("homeassistant/binary_sensor/kvelto/input3/config"));
        EXPECT_TRUE(m.retain);
        if (c.mode == imDisabled) {
            EXPECT_TRUE(m.payload.isEmpty());
            continue;
        }
        const QJsonObject o = json(m);
        EXPECT_EQ(o.value("name").toString(), QStringLiteral("Вход 3"));
        EXPECT_EQ(o.value("state_topic").toString(), QStringLiteral("kvelto/input/3"));
        EXPECT_EQ(o.value("payload_on").toString(), QStringLiteral("open"));
        EXPECT_EQ(o.value("payload_off").toString(), QStringLiteral("closed"));
        EXPECT_EQ(o.value("unique_id").toString(), QStringLiteral("kvelto_input3"));
        if (c.deviceClass)
            EXPECT_EQ(o.value("device_class").toString(), QString::fromLatin1(c.deviceClass)) << int(c.mode);
        else
            EXPECT_FALSE(o.contains("device_class")) << int(c.mode);
    }
}

TEST(Discovery, SirenIsABinarySensorOfTheSameDevice)
{
    const QJsonObject o = json(sirenConfig(identity, topics));
    EXPECT_EQ(o.value("state_topic").toString(), QStringLiteral("kvelto/siren"));
    EXPECT_EQ(o.value("payload_on").toString(), QStringLiteral("on"));
    EXPECT_EQ(o.value("device").toObject().value("identifiers").toArray().first().toString(),
        QStringLiteral("kvelto"));
}

TEST(Discovery, PanelEightInputsAndSirenEachOnItsOwnTopic)
{
    std::array<quint8, 8> modes{};
    modes.fill(imEntry);
    modes[5] = imDisabled;
    const QList<Message> messages = discoveryMessages(identity, topics, {}, modes);
    ASSERT_EQ(messages.size(), 17); // with the seven diagnostics
    QStringList seen;
    QStringList entityIds;
    for (const Message &m : messages) {
        seen << m.topic;
        if (!m.payload.isEmpty())
            entityIds << json(m).value("default_entity_id").toString();
    }
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 17);
    EXPECT_TRUE(messages[6].payload.isEmpty()); // input 6, disabled
    entityIds.removeDuplicates();
    EXPECT_EQ(entityIds.size(), 16);
}

// What Home Assistant asks of every discovered entity today: a default
// entity id with its platform (object_id is no longer read), the device with
// its maker and model, and the program that told of it.
TEST(Discovery, EveryEntityNamesItsEntityIdDeviceAndOrigin)
{
    std::array<quint8, 8> modes{};
    modes.fill(imEntry);
    for (const Message &m : discoveryMessages(identity, topics, {CommandAccess::RemoteCode}, modes)) {
        SCOPED_TRACE(m.topic.toStdString());
        const QJsonObject o = json(m);
        const QString platform = m.topic.section(u'/', 1, 1);
        const QString object = m.topic.section(u'/', 3, 3);
        EXPECT_FALSE(o.contains("object_id"));
        EXPECT_EQ(o.value("default_entity_id").toString(), platform + QStringLiteral(".kvelto_") + object);
        EXPECT_EQ(o.value("unique_id").toString(), QStringLiteral("kvelto_") + object);
        const QJsonObject device = o.value("device").toObject();
        EXPECT_EQ(device.value("manufacturer").toString(), QStringLiteral("Kvelto"));
        EXPECT_FALSE(device.value("model").toString().isEmpty());
        EXPECT_EQ(device.value("sw_version").toString(), QStringLiteral("1.0"));
        const QJsonObject origin = o.value("origin").toObject();
        EXPECT_EQ(origin.value("name").toString(), QStringLiteral("Kvelto"));
        EXPECT_EQ(origin.value("sw_version").toString(), QStringLiteral("1.0"));
        EXPECT_EQ(
            origin.value("support_url").toString(), QStringLiteral("https://example.org/kvelto/README.md"));
    }
}

TEST(Discovery, EntityIdsAreLowerCaseAndAnAddressHomeAssistantCannotOpenIsLeftOut)
{
    DiscoveryIdentity id = identity;
    id.nodeId = nodeIdFor(QStringLiteral("Dacha-1"));
    id.supportUrl = QStringLiteral("file:///usr/share/doc/kvelto/README.md");
    const QJsonObject o = json(sirenConfig(id, topics));
    EXPECT_EQ(o.value("default_entity_id").toString(), QStringLiteral("binary_sensor.dacha_1_siren"));
    EXPECT_EQ(o.value("unique_id").toString(), QStringLiteral("Dacha-1_siren"));
    EXPECT_FALSE(o.value("origin").toObject().contains("support_url"));
    id.supportUrl.clear();
    EXPECT_FALSE(json(sirenConfig(id, topics)).value("origin").toObject().contains("support_url"));
}

TEST(Discovery, DiagnosticsAreProblemSensorsAndSensorsOfTheirOwnTopics)
{
    const struct {
        const char *topic;
        const char *state;
        const char *deviceClass; // nullptr: none
        const char *stateClass;
    } cases[] = {
        {"homeassistant/binary_sensor/kvelto/port_trouble/config", "kvelto/trouble/port", "problem", nullptr},
        {"homeassistant/binary_sensor/kvelto/gateway_trouble/config", "kvelto/trouble/gateway", "problem",
            nullptr},
        {"homeassistant/binary_sensor/kvelto/arming_held/config", "kvelto/trouble/arming", "problem",
            nullptr},
        {"homeassistant/sensor/kvelto/balance/config", "kvelto/balance", nullptr, "measurement"},
        {"homeassistant/sensor/kvelto/outbox_waiting/config", "kvelto/outbox/waiting", nullptr,
            "measurement"},
        {"homeassistant/sensor/kvelto/outbox_oldest/config", "kvelto/outbox/oldest", "timestamp", nullptr},
        {"homeassistant/sensor/kvelto/log/config", "kvelto/log", nullptr, nullptr},
    };
    const QList<Message> configs = diagnosticConfigs(identity, topics);
    ASSERT_EQ(configs.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < configs.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.topic);
        EXPECT_EQ(configs[i].topic, QString::fromLatin1(c.topic));
        EXPECT_TRUE(configs[i].retain);
        const QJsonObject o = json(configs[i]);
        EXPECT_EQ(o.value("entity_category").toString(), QStringLiteral("diagnostic"));
        EXPECT_EQ(o.value("state_topic").toString(), QString::fromLatin1(c.state));
        EXPECT_EQ(o.value("device_class").toString(), QString::fromLatin1(c.deviceClass));
        EXPECT_EQ(o.value("state_class").toString(), QString::fromLatin1(c.stateClass));
        EXPECT_FALSE(o.value("name").toString().isEmpty());
        if (QByteArray(c.topic).contains("binary_sensor")) {
            EXPECT_EQ(o.value("payload_on").toString(), QStringLiteral("on"));
            EXPECT_EQ(o.value("payload_off").toString(), QStringLiteral("off"));
        }
    }
    // Home Assistant takes a state of at most 255 characters; a log line may be longer.
    EXPECT_EQ(json(configs.last()).value("value_template").toString(), QStringLiteral("{{ value[:255] }}"));
}

TEST(Discovery, NodeIdKeepsLettersDigitsUnderscoreAndHyphen)
{
    const struct {
        const char *prefix;
        const char *node;
    } cases[] = {
        {"kvelto", "kvelto"},
        {"home/alarm", "home_alarm"},
        {"dacha-1", "dacha-1"},
        {"дача", "____"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nodeIdFor(QString::fromUtf8(c.prefix)), QString::fromLatin1(c.node));
}
