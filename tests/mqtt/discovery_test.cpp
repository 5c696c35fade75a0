// Home Assistant discovery: the panel, a sensor per input by its mode, the siren.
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
const DiscoveryIdentity identity{
    QStringLiteral("homeassistant"), QStringLiteral("kvelto"), QStringLiteral("1.0")};

} // namespace

TEST(Discovery, PanelOffersWhatTheCodeSettingsAllow)
{
    const struct {
        CommandAccess access;
        bool armAway;
        bool remoteCode;
    } cases[] = {
        {CommandAccess::None, false, false},
        {CommandAccess::WithoutCode, true, false},
        {CommandAccess::RemoteCode, true, true},
    };
    for (const auto &c : cases) {
        const Message m = panelConfig(identity, topics, c.access);
        EXPECT_EQ(m.topic, QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config"));
        EXPECT_TRUE(m.retain);
        const QJsonObject o = json(m);
        EXPECT_EQ(o.value("state_topic").toString(), QStringLiteral("kvelto/state"));
        EXPECT_EQ(o.value("command_topic").toString(), QStringLiteral("kvelto/command"));
        EXPECT_EQ(o.value("json_attributes_topic").toString(), QStringLiteral("kvelto/attributes"));
        EXPECT_EQ(o.value("availability_topic").toString(), QStringLiteral("kvelto/availability"));
        EXPECT_EQ(o.value("unique_id").toString(), QStringLiteral("kvelto_alarm"));
        EXPECT_EQ(o.value("supported_features").toArray().contains(QStringLiteral("arm_away")), c.armAway);
        EXPECT_EQ(o.value("code").toString() == QStringLiteral("REMOTE_CODE"), c.remoteCode);
        if (c.remoteCode) {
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
    const QList<Message> messages = discoveryMessages(identity, topics, CommandAccess::None, modes);
    ASSERT_EQ(messages.size(), 10);
    QStringList seen;
    for (const Message &m : messages)
        seen << m.topic;
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 10);
    EXPECT_TRUE(messages[6].payload.isEmpty()); // input 6, disabled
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
