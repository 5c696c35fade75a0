// The bridge against Debian's mosquitto, fed as the controller's seam feeds
// it: what a subscriber sees after connect and on changes, and what becomes
// of commands.
#include "mqtt/alarm_bridge.h"
#include "mqtt/form_link.h"
#include "reports/trouble_watch.h"
#include "mqtt_probe.h"
#include "support/fake_panel.h"
#include "qt_print.h"
#include "test_broker.h"
#include "wait_until.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::mqtt;
using namespace kvelto::test;
using namespace std::chrono_literals;

namespace
{

class BridgeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(broker.start()) << broker.error().toStdString(); }

    MqttSettings settings(const QString &code = QStringLiteral("2468"), bool allowWithoutCode = false) const
    {
        MqttSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker.port();
        s.clientId = QStringLiteral("kvelto-bridge-test");
        s.keepAlive = 5;
        s.code = code;
        s.allowWithoutCode = allowWithoutCode;
        return s;
    }
    static AlarmSnapshot disarmed()
    {
        AlarmSnapshot s;
        s.inputsRead = true;
        s.stateWords = QStringLiteral("Без охраны");
        s.modes = {imEntry, imAlways, imArm, imDisarm, imMode, imDisabled, imEntry, imEntry};
        s.balance = QStringLiteral("100.00");
        return s;
    }
    // Starts the bridge and waits until it has connected, subscribed and
    // told all it publishes on connecting.
    void startBridge(AlarmBridge &bridge)
    {
        bridge.setRetryDelays(100ms, 400ms);
        QSignalSpy up(&bridge, &AlarmBridge::connectionChanged);
        ASSERT_TRUE(bridge.start());
        ASSERT_TRUE(waitUntil([&] { return up.size() == 1; }, 10000)) << broker.log().toStdString();
        ASSERT_TRUE(up[0][0].toBool());
        ASSERT_TRUE(bridge.isConnected());
    }
    void connectProbe()
    {
        ProbeOptions options;
        options.port = broker.port();
        ASSERT_TRUE(probe.connect(options, {QStringLiteral("kvelto/#"), QStringLiteral("homeassistant/#")}))
            << probe.error().toStdString();
    }
    // Waits until the broker holds what the bridge publishes on connecting,
    // availability coming last.
    void waitForConnectPublication()
    {
        ProbeOptions options;
        options.port = broker.port();
        ASSERT_TRUE(waitForRetained(options, QStringLiteral("kvelto/availability"), 5000));
    }
    // Sends a command and returns the bridge's log line about it.
    QString command(QSignalSpy &log, const QByteArray &payload)
    {
        const qsizetype before = log.size();
        EXPECT_TRUE(probe.publish(QStringLiteral("kvelto/command"), payload));
        EXPECT_TRUE(waitUntil([&] { return log.size() > before; }, 5000)) << payload.toStdString();
        return log.isEmpty() ? QString() : log.last().first().toString();
    }
    // Waits until the probe has seen the payload on the topic.
    void expectMessage(const QString &topic, const QByteArray &payload)
    {
        EXPECT_TRUE(probe.waitFor(topic, payload, 5000))
            << topic.toStdString() << " " << payload.toStdString() << "\n"
            << probe.dump();
    }

    TestBroker broker;
    MqttProbe probe;
    access::CodeGuard::TimePoint now{};
    access::CodeGuard guard{[this] { return now; }};
};

} // namespace

TEST_F(BridgeTest, AfterConnectDiscoveryAndStateAreRetainedForLaterSubscribers)
{
    AlarmBridge bridge(settings(), disarmed(), guard);
    startBridge(bridge);
    waitForConnectPublication();
    connectProbe(); // after the bridge: all it sees is retained

    expectMessage(QStringLiteral("kvelto/availability"), "online");
    expectMessage(QStringLiteral("kvelto/state"), "disarmed");
    expectMessage(QStringLiteral("kvelto/input/1"), "closed");
    expectMessage(QStringLiteral("kvelto/input/2/mode"), "Всегда");
    expectMessage(QStringLiteral("kvelto/siren"), "off");
    ASSERT_TRUE(probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("homeassistant/binary_sensor/kvelto/siren/config");
        },
        5000));
    ASSERT_TRUE(probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config");
        },
        5000));
    const auto attributes = probe.waitFor(
        [](const ProbeMessage &m) { return m.topic == QStringLiteral("kvelto/attributes"); }, 5000);
    ASSERT_TRUE(attributes);
    const QJsonObject o = QJsonDocument::fromJson(probe.messages()[*attributes].payload).object();
    EXPECT_EQ(o.value("kvelto_state").toString(), QStringLiteral("Без охраны"));
    EXPECT_EQ(o.value("balance").toString(), QStringLiteral("100.00"));

    ASSERT_TRUE(probe.flush(5000)); // every retained message is in
    QStringList configs;
    for (const ProbeMessage &m : probe.messages()) {
        EXPECT_TRUE(m.retained) << m.topic.toStdString();
        if (m.topic.endsWith(QStringLiteral("/config")))
            configs << m.topic;
    }
    // Eight inputs less the disabled one, the siren, the panel, seven diagnostics.
    EXPECT_EQ(configs.size(), 16) << probe.dump();
    EXPECT_FALSE(configs.contains(QStringLiteral("homeassistant/binary_sensor/kvelto/input6/config")));
}

TEST_F(BridgeTest, OnlyChangesArePublishedInTheOrderTheyCame)
{
    connectProbe(); // first: it sees the connect publication as it goes out, availability last
    AlarmBridge bridge(settings(), disarmed(), guard);
    startBridge(bridge);
    expectMessage(QStringLiteral("kvelto/availability"), "online");
    probe.clear();

    bridge.setLines(0x00); // as before
    bridge.setOutputs(false, false, false);
    bridge.setCountdown(QString());
    bridge.setLines(0x01); // the door opens
    bridge.setState(stEntryDelay, QStringLiteral("Сработка"));
    bridge.setOutputs(false, true, false); // the red lamp
    bridge.publishLogLine(QStringLiteral("16.12.2026  03:20:14 - Нарушение шлейфов"));
    ASSERT_TRUE(
        probe.waitFor(QStringLiteral("kvelto/log"), "16.12.2026  03:20:14 - Нарушение шлейфов", 5000));

    QStringList seen;
    for (const ProbeMessage &m : probe.messages())
        seen << m.topic + u' ' + QString::fromUtf8(m.payload).left(10);
    EXPECT_EQ(seen,
        QStringList({
            QStringLiteral("kvelto/input/1 open"),
            QStringLiteral("kvelto/state pending"),
            QStringLiteral("kvelto/attributes {\"alarm_in"),
            QStringLiteral("kvelto/red_lamp on"),
            QStringLiteral("kvelto/log 16.12.2026"),
        }));
    // The broker keeps the state, not the log.
    probe.disconnect();
    probe.clear();
    connectProbe();
    expectMessage(QStringLiteral("kvelto/red_lamp"), "on");
    ASSERT_TRUE(probe.flush(5000)); // every retained message is in
    EXPECT_TRUE(probe.payloads(QStringLiteral("kvelto/log")).empty()) << probe.dump();
}

TEST_F(BridgeTest, ADisabledInputLosesItsSensorAndGetsItBackWithItsMode)
{
    AlarmBridge bridge(settings(), disarmed(), guard);
    startBridge(bridge);
    connectProbe();
    const QString config = QStringLiteral("homeassistant/binary_sensor/kvelto/input1/config");
    ASSERT_TRUE(probe.waitFor([&](const ProbeMessage &m) { return m.topic == config; }, 5000));

    std::array<quint8, 8> modes = bridge.snapshot().modes;
    modes[0] = imDisabled;
    bridge.setModes(modes);
    const auto removed = probe.waitFor(config, QByteArray(), 5000);
    ASSERT_TRUE(removed) << probe.dump();
    expectMessage(QStringLiteral("kvelto/input/1/mode"), "Отключен");

    modes[0] = imAlways;
    bridge.setModes(modes);
    const auto back = probe.waitFor(
        [&](const ProbeMessage &m) { return m.topic == config && !m.payload.isEmpty(); }, 5000, *removed);
    ASSERT_TRUE(back);
    EXPECT_EQ(
        QJsonDocument::fromJson(probe.messages()[*back].payload).object().value("device_class").toString(),
        QStringLiteral("safety"));
}

TEST_F(BridgeTest, CommandsNeedTheCodeAndFiveWrongOnesLockThemForAMinute)
{
    AlarmBridge bridge(settings(), disarmed(), guard);
    QSignalSpy arms(&bridge, &AlarmBridge::armRequested);
    QSignalSpy disarms(&bridge, &AlarmBridge::disarmRequested);
    QSignalSpy log(&bridge, &AlarmBridge::logLine);
    startBridge(bridge);
    connectProbe();
    const auto send = [&](const QByteArray &payload) { return command(log, payload); };

    EXPECT_EQ(
        send("ARM_AWAY"), QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command отклонена: нет кода"));
    EXPECT_EQ(send(R"({"action":"ARM_AWAY","code":"1111"})"),
        QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command отклонена: неверный код"));
    EXPECT_EQ(send(R"({"action":"DISARM","code":"2468"})"),
        QStringLiteral("Команда DISARM из MQTT kvelto/command не нужна: система уже без охраны"));
    EXPECT_EQ(
        send("PANIC"), QStringLiteral("Неизвестная команда \"PANIC\" из MQTT kvelto/command пропущена"));
    EXPECT_EQ(send(R"({"action":"ARM_AWAY","code":"2468"})"),
        QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command"));
    EXPECT_EQ(arms.size(), 1);

    bridge.setState(stExitDelay, QStringLiteral("На охрану"));
    for (int i = 0; i < 5; ++i)
        send(R"({"action":"DISARM","code":"0000"})");
    EXPECT_EQ(log.last().first().toString(),
        QStringLiteral("Пять неверных кодов подряд, последний из MQTT kvelto/command: команды извне не "
                       "принимаются минуту"));
    EXPECT_EQ(send(R"({"action":"DISARM","code":"2468"})"),
        QStringLiteral(
            "Команда DISARM из MQTT kvelto/command отклонена: после пяти неверных кодов подряд команды "
            "не принимаются минуту"));
    EXPECT_EQ(disarms.size(), 0);
    now += 60s;
    EXPECT_EQ(send(R"({"action":"DISARM","code":"2468"})"),
        QStringLiteral("Команда DISARM из MQTT kvelto/command"));
    EXPECT_EQ(disarms.size(), 1);
    EXPECT_EQ(arms.size(), 1);
    for (const QVariantList &line : log)
        EXPECT_FALSE(line.first().toString().contains(QStringLiteral("2468")));
}

TEST_F(BridgeTest, AUsersCodeIsTakenBesideMqttsOwnAndNamesTheUser)
{
    access::CodeBook users;
    ASSERT_TRUE(users.add(QStringLiteral("Анна"), "7531"));
    AlarmBridge bridge(settings(), disarmed(), guard, users);
    QSignalSpy arms(&bridge, &AlarmBridge::armRequested);
    QSignalSpy log(&bridge, &AlarmBridge::logLine);
    startBridge(bridge);
    connectProbe();
    ASSERT_TRUE(probe.publish(QStringLiteral("kvelto/command"), R"({"action":"ARM_AWAY","code":"7531"})"));
    ASSERT_TRUE(waitUntil([&] { return arms.size() == 1; }, 5000));
    EXPECT_EQ(log.last().first().toString(), QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command: Анна"));
}

// A payload that is a code alone, or holds one in its word, is never
// shown: not a user's code of letters either, which the log and the broker's
// log topic would otherwise tell everybody.
TEST_F(BridgeTest, ACodeSentAsTheCommandItselfIsNeverShown)
{
    access::CodeBook users;
    ASSERT_TRUE(users.add(QStringLiteral("Борис"), "letmein"));
    AlarmBridge bridge(settings(QStringLiteral("gatekey")), disarmed(), guard, users);
    QSignalSpy log(&bridge, &AlarmBridge::logLine);
    QObject::connect(&bridge, &AlarmBridge::logLine, &bridge, &AlarmBridge::publishLogLine);
    startBridge(bridge);
    connectProbe();
    for (const QByteArray &payload : {QByteArray("letmein"), QByteArray("xletmeinx"), QByteArray("gatekey")})
        EXPECT_EQ(command(log, payload),
            QStringLiteral("Неизвестная команда \"…\" из MQTT kvelto/command пропущена"));
    EXPECT_EQ(command(log, R"({"action":"letmein"})"),
        QStringLiteral("Неизвестная команда \"…\" из MQTT kvelto/command пропущена"));
    EXPECT_TRUE(probe.flush(5000));
    // What goes out of the bridge, the commands the probe sent aside.
    for (const auto &message : probe.messages())
        for (const char *code : {"letmein", "gatekey"})
            EXPECT_TRUE(message.topic == QStringLiteral("kvelto/command") || !message.payload.contains(code))
                << message.topic.toStdString();
    for (const QVariantList &line : log)
        for (const char *code : {"letmein", "gatekey"})
            EXPECT_FALSE(line.first().toString().contains(QLatin1String(code)));
}

// A broker lets payloads of megabytes through; a command or Home
// Assistant's status is a few dozen bytes. One larger than 4 KiB is dropped
// unread, with one short line that shows no more of it than the word it
// begins with, and never a code.
TEST_F(BridgeTest, APayloadLargerThanFourKilobytesIsDroppedUnreadWithOneShortLine)
{
    access::CodeBook users;
    ASSERT_TRUE(users.add(QStringLiteral("Борис"), "letmein"));
    AlarmBridge bridge(settings(), disarmed(), guard, users);
    QSignalSpy arms(&bridge, &AlarmBridge::armRequested);
    QSignalSpy log(&bridge, &AlarmBridge::logLine);
    startBridge(bridge);
    connectProbe();
    // A command the bridge would take, made `size` bytes long.
    const auto padded = [](qsizetype size) {
        QByteArray json = R"({"action":"ARM_AWAY","code":"2468","note":")";
        json += QByteArray(size - json.size() - 2, 'x') + "\"}";
        return json;
    };
    const struct {
        QString topic;
        QByteArray payload;
        QString shown;
    } cases[] = {
        {QStringLiteral("kvelto/command"), padded(4097), QStringLiteral("{…}")},
        {QStringLiteral("kvelto/command"), "ARM_AWAY 2468 " + QByteArray(1 << 20, '2'),
            QStringLiteral("ARM_AWAY…")},
        {QStringLiteral("kvelto/command"), QByteArray(8192, 'x'),
            QStringLiteral("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…")},
        {QStringLiteral("kvelto/command"), "letmein" + QByteArray(5000, 'x'), QStringLiteral("…")},
        {QStringLiteral("homeassistant/status"), "online" + QByteArray(5000, ' '), QStringLiteral("online…")},
    };
    for (const auto &c : cases) {
        const qsizetype before = log.size();
        ASSERT_TRUE(probe.publish(c.topic, c.payload));
        ASSERT_TRUE(waitUntil([&] { return log.size() > before; }, 5000)) << c.topic.toStdString();
        EXPECT_EQ(log.last().first().toString(),
            QStringLiteral("MQTT: слишком большое сообщение в %1 пропущено: %2 байт (не больше 4096), начало "
                           "\"%3\"")
                .arg(c.topic)
                .arg(c.payload.size())
                .arg(c.shown));
    }
    EXPECT_EQ(arms.size(), 0);
    // The largest taken is taken.
    EXPECT_EQ(command(log, padded(4096)), QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command"));
    EXPECT_EQ(arms.size(), 1);
    for (const QVariantList &line : log) {
        EXPECT_FALSE(line.first().toString().contains(QStringLiteral("2468")));
        EXPECT_FALSE(line.first().toString().contains(QStringLiteral("letmein")));
        EXPECT_LT(line.first().toString().size(), 200);
    }
}

// Digits only, Home Assistant shows a keypad; a code with letters anywhere,
// MQTT's own or a user's, needs a text field.
TEST_F(BridgeTest, ACodeWithLettersIsAskedForInATextField)
{
    const auto codeAsked = [&](const QString &mqttCode, const QByteArray &userCode) {
        access::CodeBook users;
        EXPECT_TRUE(users.add(QStringLiteral("Борис"), userCode));
        AlarmBridge bridge(settings(mqttCode), disarmed(), guard, users);
        probe.clear();
        connectProbe();
        startBridge(bridge);
        EXPECT_TRUE(probe.flush(5000)); // the bridge's, after what the broker kept from before
        const auto config
            = probe.last(QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config"));
        EXPECT_TRUE(config) << probe.dump();
        probe.disconnect();
        return config ? QJsonDocument::fromJson(*config).object().value("code").toString() : QString();
    };
    EXPECT_EQ(codeAsked(QStringLiteral("2468"), "7531"), QStringLiteral("REMOTE_CODE"));
    EXPECT_EQ(codeAsked(QStringLiteral("2468"), "door-7731"), QStringLiteral("REMOTE_CODE_TEXT"));
    EXPECT_EQ(codeAsked(QStringLiteral("gate-2468"), "7531"), QStringLiteral("REMOTE_CODE_TEXT"));
}

// A hub that acts the moment it sees "online" is heard: the bridge says it
// is online only once the broker has taken its subscription, and only after
// everything else it publishes on connecting.
TEST_F(BridgeTest, OnlineComesLastAndOnlyOnceCommandsAreHeard)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        probe.clear();
        connectProbe();
        AlarmBridge bridge(settings(), disarmed(), guard);
        QSignalSpy arms(&bridge, &AlarmBridge::armRequested);
        bridge.setRetryDelays(100ms, 400ms);
        ASSERT_TRUE(bridge.start());
        const auto online = probe.waitFor(QStringLiteral("kvelto/availability"), "online", 10000);
        ASSERT_TRUE(online) << probe.dump();
        // The probe answers from the network thread's record, as soon as it is there.
        ASSERT_TRUE(
            probe.publish(QStringLiteral("kvelto/command"), R"({"action":"ARM_AWAY","code":"2468"})"));
        ASSERT_TRUE(waitUntil([&] { return arms.size() == 1; }, 5000)) << probe.dump();
        const std::vector<ProbeMessage> seen = probe.messages();
        for (size_t i = *online + 1; i < seen.size(); ++i)
            EXPECT_EQ(seen[i].topic, QStringLiteral("kvelto/command")) << seen[i].topic.toStdString();
        // This bridge's (not what the broker kept from the run before): 16
        // entities and the disabled input's removal.
        size_t configs = 0;
        for (size_t i = 0; i < *online; ++i)
            configs += !seen[i].retained && seen[i].topic.endsWith(QStringLiteral("/config")) ? 1 : 0;
        EXPECT_EQ(configs, 17u);
        probe.disconnect();
    }
}

// Home Assistant (re)starting says "online" on its status topic and forgets
// what it knew: everything retained is told again. A birth the broker kept
// from before is no news.
TEST_F(BridgeTest, HomeAssistantsBirthGetsDiscoveryAndStateAgain)
{
    ProbeOptions options;
    options.port = broker.port();
    MqttProbe homeAssistant;
    ASSERT_TRUE(homeAssistant.connect(options, {}));
    ASSERT_TRUE(homeAssistant.publish(QStringLiteral("homeassistant/status"), "online", true));
    ASSERT_TRUE(waitForRetained(options, QStringLiteral("homeassistant/status"), 5000));

    connectProbe();
    AlarmBridge bridge(settings(), disarmed(), guard);
    QSignalSpy log(&bridge, &AlarmBridge::logLine);
    startBridge(bridge);
    const auto countOf = [&](const QString &topic) {
        const std::vector<ProbeMessage> seen = probe.messages();
        return std::count_if(
            seen.begin(), seen.end(), [&](const ProbeMessage &m) { return m.topic == topic; });
    };
    const QString panelConfig = QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config");
    // Whatever the bridge did on hearing the kept birth is done once a
    // command sent after it has been answered.
    ASSERT_TRUE(probe.publish(QStringLiteral("kvelto/command"), "FLUSH"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }, 5000));
    ASSERT_TRUE(probe.flush(5000));
    EXPECT_EQ(countOf(panelConfig), 1) << probe.dump();

    const size_t before = probe.count();
    ASSERT_TRUE(homeAssistant.publish(QStringLiteral("homeassistant/status"), "online"));
    ASSERT_TRUE(probe.waitFor(QStringLiteral("kvelto/availability"), "online", 5000, before)) << probe.dump();
    EXPECT_EQ(countOf(panelConfig), 2);
    EXPECT_EQ(countOf(QStringLiteral("kvelto/state")), 2);
    EXPECT_EQ(countOf(QStringLiteral("kvelto/input/8/latched")), 2);
    // Home Assistant going away asks nothing.
    ASSERT_TRUE(homeAssistant.publish(QStringLiteral("homeassistant/status"), "offline"));
    ASSERT_TRUE(probe.publish(QStringLiteral("kvelto/command"), "FLUSH"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 3; }, 5000));
    ASSERT_TRUE(probe.flush(5000));
    EXPECT_EQ(countOf(panelConfig), 2);
    homeAssistant.publish(QStringLiteral("homeassistant/status"), "", true); // the broker forgets it
}

// ARM_HOME is a command only where armed home is set; it is then offered
// to Home Assistant, and its state is armed_home once armed.
TEST_F(BridgeTest, ArmHomeRunsWhereItIsSetAndIsToldApartOnceArmed)
{
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        AlarmBridge bridge(settings(), disarmed(), guard);
        bridge.setArmHomeOffered(offered);
        QSignalSpy home(&bridge, &AlarmBridge::armHomeRequested);
        QSignalSpy away(&bridge, &AlarmBridge::armRequested);
        QSignalSpy log(&bridge, &AlarmBridge::logLine);
        probe.clear();
        connectProbe();
        startBridge(bridge);
        ASSERT_TRUE(probe.flush(5000));
        const QJsonArray features = QJsonDocument::fromJson(
            *probe.last(QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config")))
                                        .object()
                                        .value("supported_features")
                                        .toArray();
        EXPECT_EQ(features.contains(QStringLiteral("arm_home")), offered);

        ASSERT_TRUE(
            probe.publish(QStringLiteral("kvelto/command"), R"({"action":"ARM_HOME","code":"2468"})"));
        ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }, 5000));
        EXPECT_EQ(log.last().first().toString(),
            offered ? QStringLiteral("Команда ARM_HOME из MQTT kvelto/command")
                    : QStringLiteral(
                        "Команда ARM_HOME из MQTT kvelto/command отклонена: режим охраны \"дома\" не "
                        "задан ([arm_home] bypass в Kvelto.conf)"));
        EXPECT_EQ(home.size(), offered ? 1 : 0);
        EXPECT_EQ(away.size(), 0);
        probe.disconnect();
    }

    AlarmBridge bridge(settings(), disarmed(), guard);
    bridge.setArmHomeOffered(true);
    connectProbe();
    startBridge(bridge);
    AlarmSnapshot now = disarmed();
    now.state = stExitDelay;
    now.armedHome = true;
    bridge.update(now);
    expectMessage(QStringLiteral("kvelto/state"), "arming");
    now.state = stArmed;
    bridge.update(now);
    expectMessage(QStringLiteral("kvelto/state"), "armed_home");
}

// A panic from Home Assistant: taken only where allowed, with a code as
// every other command, in any state; the source names whose code it was.
TEST_F(BridgeTest, TriggerRaisesTheAlarmOnlyWhereAllowedAndNamesItsSource)
{
    access::CodeBook users;
    ASSERT_TRUE(users.add(QStringLiteral("Анна"), "7531"));
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        MqttSettings s = settings();
        s.allowTrigger = allowed;
        AlarmSnapshot armed = disarmed();
        armed.state = stArmed;
        AlarmBridge bridge(s, armed, guard, users);
        QSignalSpy triggered(&bridge, &AlarmBridge::triggerRequested);
        QSignalSpy log(&bridge, &AlarmBridge::logLine);
        probe.clear();
        connectProbe();
        startBridge(bridge);
        const auto send = [&](const QByteArray &payload) { return command(log, payload); };
        if (!allowed) {
            EXPECT_EQ(send(R"({"action":"TRIGGER","code":"7531"})"),
                QStringLiteral("Команда TRIGGER из MQTT kvelto/command отклонена: тревога извне не разрешена "
                               "(mqtt/allow_trigger в Kvelto.conf)"));
            EXPECT_TRUE(triggered.isEmpty());
            probe.disconnect();
            continue;
        }
        EXPECT_EQ(
            send("TRIGGER"), QStringLiteral("Команда TRIGGER из MQTT kvelto/command отклонена: нет кода"));
        EXPECT_EQ(send(R"({"action":"TRIGGER","code":"7531"})"),
            QStringLiteral("Команда TRIGGER из MQTT kvelto/command: Анна"));
        EXPECT_EQ(send(R"({"action":"TRIGGER","code":"2468"})"),
            QStringLiteral("Команда TRIGGER из MQTT kvelto/command"));
        ASSERT_EQ(triggered.size(), 2);
        EXPECT_EQ(triggered[0][0].toString(), QStringLiteral("MQTT, Анна"));
        EXPECT_EQ(triggered[1][0].toString(), QStringLiteral("MQTT"));
        probe.disconnect();
    }
}

// With the lamps off, their flashes are not told, and a lamp's message kept
// from when they were is cleared; the siren is told as ever.
TEST_F(BridgeTest, LampsOffAreNotToldAndWhatTheBrokerKeptOfThemIsCleared)
{
    connectProbe();
    ASSERT_TRUE(probe.publish(QStringLiteral("kvelto/green_lamp"), "on", true));
    ProbeOptions options;
    options.port = broker.port();
    ASSERT_TRUE(waitForRetained(options, QStringLiteral("kvelto/green_lamp"), 5000));
    MqttSettings s = settings();
    s.lamps = false;
    AlarmBridge bridge(s, disarmed(), guard);
    startBridge(bridge);
    bridge.setOutputs(false, true, true);
    bridge.setOutputs(true, false, false);
    expectMessage(QStringLiteral("kvelto/siren"), "on");
    EXPECT_EQ(probe.payloads(QStringLiteral("kvelto/green_lamp")), std::vector<QByteArray>({"on", ""}));
    EXPECT_EQ(probe.payloads(QStringLiteral("kvelto/red_lamp")), std::vector<QByteArray>({""}));

    MqttProbe later;
    ASSERT_TRUE(later.connect(options, {QStringLiteral("kvelto/#")}));
    ASSERT_TRUE(later.flush(5000));
    EXPECT_FALSE(later.last(QStringLiteral("kvelto/green_lamp"))) << later.dump();
    EXPECT_EQ(later.last(QStringLiteral("kvelto/siren")), QByteArray("on"));
}

TEST_F(BridgeTest, WithoutACodeCommandsRunOnlyWhereExplicitlyAllowed)
{
    for (bool allowed : {false, true}) {
        AlarmBridge bridge(settings(QString(), allowed), disarmed(), guard);
        QSignalSpy arms(&bridge, &AlarmBridge::armRequested);
        QSignalSpy log(&bridge, &AlarmBridge::logLine);
        startBridge(bridge);
        connectProbe();
        ASSERT_TRUE(probe.publish(QStringLiteral("kvelto/command"), "ARM_AWAY"));
        ASSERT_TRUE(waitUntil([&] { return log.size() >= 2; }, 5000)); // connected, then the command
        EXPECT_EQ(arms.size(), allowed ? 1 : 0);
        EXPECT_EQ(log.last().first().toString(),
            allowed ? QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command")
                    : QStringLiteral(
                        "Команда ARM_AWAY из MQTT kvelto/command отклонена: код в Kvelto.conf не задан"));
        probe.disconnect();
    }
}

TEST_F(BridgeTest, ABrokerBackAfterAnOutageIsToldTheStateOfNow)
{
    AlarmBridge bridge(settings(), disarmed(), guard);
    QSignalSpy log(&bridge, &AlarmBridge::logLine);
    startBridge(bridge);

    broker.kill();
    ASSERT_TRUE(waitUntil([&] { return !bridge.isConnected(); }, 10000));
    bridge.setLines(0x02);
    bridge.setState(stAlwaysAlarm, QStringLiteral("Тревога"));
    bridge.setAlarmInputs(QStringLiteral("Вход2 "));

    QSignalSpy up(&bridge, &AlarmBridge::connectionChanged);
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !up.isEmpty() && up.last()[0].toBool(); }, 10000));
    connectProbe();
    expectMessage(QStringLiteral("kvelto/state"), "triggered");
    expectMessage(QStringLiteral("kvelto/input/2"), "open");
    const auto attributes = probe.waitFor(
        [](const ProbeMessage &m) { return m.topic == QStringLiteral("kvelto/attributes"); }, 5000);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(QJsonDocument::fromJson(probe.messages()[*attributes].payload)
                  .object()
                  .value("alarm_inputs")
                  .toString(),
        QStringLiteral("Вход2 "))
        << probe.dump();

    QStringList lines;
    for (const QVariantList &line : log)
        lines << line.first().toString();
    const QString name = QStringLiteral("127.0.0.1:%1").arg(broker.port());
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("MQTT: соединение с брокером %1 установлено").arg(name));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("MQTT: соединение с брокером %1 потеряно: ").arg(name)));
    // Failed retries are not logged one by one.
    EXPECT_EQ(lines.last(), QStringLiteral("MQTT: соединение с брокером %1 установлено").arg(name));
    EXPECT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
}

TEST_F(BridgeTest, SettingsThatCannotWorkTurnTheBridgeOffAndSaySo)
{
    MqttSettings s = settings();
    s.topicPrefix = QStringLiteral("kvelto/#");
    AlarmBridge bridge(s, disarmed(), guard);
    QSignalSpy log(&bridge, &AlarmBridge::logLine);
    EXPECT_FALSE(bridge.start());
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0][0].toString().contains(QStringLiteral("mqtt/topic_prefix")));
    EXPECT_EQ(log[1][0].toString(),
        QStringLiteral("MQTT: обмен с брокером 127.0.0.1:%1 выключен").arg(broker.port()));
    EXPECT_FALSE(bridge.isConnected());
}

TEST_F(BridgeTest, APanelsChangeOfOneTickIsPublishedOnceAndWhole)
{
    kvelto::testing::FakePanel panel;
    panel.shown.balance = QStringLiteral("100.00");
    connectProbe();
    FormLink link(panel, settings(), guard, {});
    startBridge(link.bridge());
    expectMessage(QStringLiteral("kvelto/availability"), "online");
    // The first tick has read the lines: every input is told.
    PanelSnapshot first = panel.snapshot();
    first.linesRead = true;
    emit panel.snapshotChanged(first);
    expectMessage(QStringLiteral("kvelto/input/8/latched"), "off");
    probe.clear();

    // The door's alarm as the tick's end tells it: the line, the state, the
    // latch, the siren, the countdown and the inputs of the alarm at once.
    PanelSnapshot alarm = first;
    alarm.state = stAlarm;
    alarm.lines = 0x01;
    alarm.latches = 0x01;
    alarm.outputs.siren = true;
    alarm.countdown = QStringLiteral("6");
    alarm.lastAlarmInputs = QStringLiteral("Вход1 ");
    emit panel.snapshotChanged(alarm);
    panel.log(QStringLiteral("Тревога"), 0);
    ASSERT_TRUE(probe.waitFor(QStringLiteral("kvelto/log"), "05.03.2024  07:09:03 - Тревога", 5000));

    QStringList seen;
    for (const ProbeMessage &m : probe.messages())
        seen << m.topic + u' ' + QString::fromUtf8(m.payload).left(10);
    EXPECT_EQ(seen,
        QStringList({
            QStringLiteral("kvelto/input/1 open"),
            QStringLiteral("kvelto/state triggered"),
            QStringLiteral("kvelto/input/1/latched on"),
            QStringLiteral("kvelto/siren on"),
            QStringLiteral("kvelto/attributes {\"alarm_in"),
            QStringLiteral("kvelto/log 05.03.2024"),
        }));
    const QJsonObject o
        = QJsonDocument::fromJson(probe.payloads(QStringLiteral("kvelto/attributes")).front()).object();
    EXPECT_EQ(o.value("alarm_inputs").toString(), QStringLiteral("Вход1 "));
    EXPECT_EQ(o.value("kvelto_state").toString(), QStringLiteral("Тревога"));
    EXPECT_EQ(o.value("countdown").toString(), QStringLiteral("6"));

    // The troubles and the outbox reach their diagnostics, each on its own.
    probe.clear();
    emit panel.portTroubleChanged(true);
    link.setGatewayTrouble(true);
    link.setArmingHeld(true);
    PanelSnapshot waiting = alarm;
    waiting.unsent = {2, QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3), Qt::UTC)};
    emit panel.snapshotChanged(waiting);
    expectMessage(QStringLiteral("kvelto/outbox/oldest"), "2024-03-05T07:09:03Z");
    seen.clear();
    for (const ProbeMessage &m : probe.messages())
        seen << m.topic + u' ' + QString::fromUtf8(m.payload);
    EXPECT_EQ(seen,
        QStringList({
            QStringLiteral("kvelto/trouble/port on"),
            QStringLiteral("kvelto/trouble/gateway on"),
            QStringLiteral("kvelto/trouble/arming on"),
            QStringLiteral("kvelto/outbox/waiting 2"),
            QStringLiteral("kvelto/outbox/oldest 2024-03-05T07:09:03Z"),
        }));

    // A command runs the panel's call, as a click would.
    panel.state = stAlarm;
    ASSERT_TRUE(probe.publish(QStringLiteral("kvelto/command"), R"({"action":"DISARM","code":"2468"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.disarms == 1; }, 5000));
    EXPECT_EQ(panel.state, stDisarmed);
    EXPECT_TRUE(panel.logged.contains(QStringLiteral("Команда DISARM из MQTT kvelto/command")));
}

// The gateway's sensor follows the outage the trouble reports judge, wired as
// the program wires it, on the test's clock: a failed exchange alone, or two
// with nothing tried between them, are no outage; a message failing for the
// set time is, until the gateway answers.
TEST_F(BridgeTest, TheGatewaysSensorTellsAnOutageAsTheTroubleReportsJudgeItNotEachFailure)
{
    struct StepClock final : Clock {
        QDateTime now() const override { return time; }
        QDateTime time = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3));
    } clock;
    kvelto::testing::FakePanel panel;
    auto *troubles = new reports::TroubleWatch(panel, clock, {.gatewayDownMinutes = 1});
    connectProbe();
    FormLink link(panel, settings(), guard, {});
    link.setGatewayTrouble(troubles->gatewayDown());
    QObject::connect(troubles, &reports::TroubleWatch::gatewayJudged, &link,
        [&link](bool down) { link.setGatewayTrouble(down); });
    startBridge(link.bridge());
    expectMessage(QStringLiteral("kvelto/availability"), "online");
    EXPECT_EQ(probe.last(QStringLiteral("kvelto/trouble/gateway")), QByteArray("None"));
    const auto gateway = [&] {
        QStringList told;
        for (const QByteArray &payload : probe.payloads(QStringLiteral("kvelto/trouble/gateway")))
            told << QString::fromUtf8(payload);
        return told;
    };
    // What the sensor was told so far: all of it reaches the probe ahead of
    // a change of another diagnostic made after it.
    bool held = false;
    const auto toldSoFar = [&] {
        const size_t from = probe.count();
        held = !held;
        link.setArmingHeld(held);
        EXPECT_TRUE(probe.waitFor(QStringLiteral("kvelto/trouble/arming"), held ? "on" : "off", 5000, from));
        return gateway();
    };
    const auto exchange = [&](bool answered, int afterSeconds) {
        clock.time = clock.time.addSecs(afterSeconds);
        emit panel.gatewayExchangeEnded(smMessage, answered);
    };

    // A balance query fails, and another two minutes later with nothing
    // tried in between: no outage, known as none.
    exchange(false, 0);
    exchange(false, 120);
    EXPECT_EQ(toldSoFar(), QStringList({"None", "off"}));

    // A message waits and fails on every back-off, from 07:11:13 on: no
    // outage until it has failed for the minute set.
    panel.shown.unsent = {1, clock.time.addSecs(1)};
    for (int i = 0; i < 6; ++i)
        exchange(false, 10);
    EXPECT_EQ(toldSoFar(), QStringList({"None", "off"}));
    exchange(false, 10);
    expectMessage(QStringLiteral("kvelto/trouble/gateway"), "on");
    EXPECT_TRUE(panel.logged.contains(QStringLiteral("Шлюз СМС не отвечает с 05.03.2024  07:11:13")))
        << panel.logged.join(u'\n').toStdString();
    exchange(false, 10);

    // It answers: the outage is over, as its report says.
    panel.shown.unsent = {};
    exchange(true, 10);
    expectMessage(QStringLiteral("kvelto/trouble/gateway"), "off");
    EXPECT_EQ(toldSoFar(), QStringList({"None", "off", "on", "off"}));
    EXPECT_EQ(panel.logged.filter(QStringLiteral("Соединение со шлюзом СМС восстановлено")).size(), 1);
}
