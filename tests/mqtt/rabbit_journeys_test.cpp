// The built program with Debian's RabbitMQ and its MQTT plugin, as a fleet
// would run it: TLS, a user and password, a QoS the broker does not take, Home
// Assistant finding the device although RabbitMQ hands retained messages to
// exact subscriptions only, commands, the last will; the broker killed and
// back.
#include "journey_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace kvelto::e2e;
using namespace kvelto::test;

namespace
{

class RabbitJourneyTest : public BrokerJourneyTest
{
protected:
    RabbitJourneyTest()
        : BrokerJourneyTest(TestBroker::Kind::RabbitMq)
    {
    }

    ProbeOptions options(const Access &access) const
    {
        ProbeOptions o;
        o.port = broker.port();
        o.user = access.user;
        o.password = access.password;
        if (access.tls)
            o.caFile = broker.tls().caCert;
        return o;
    }

    const Access access{QStringLiteral("kvelto"), MqttPassword, true};
};

const QString PanelConfig = QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config");

} // namespace

TEST_F(RabbitJourneyTest, HomeAssistantGetsTheDeviceAtItsBirthAndCommandsRunAtTheQosTheBrokerTakes)
{
    ASSERT_TRUE(broker.usePasswordFile(access.user, access.password));
    ASSERT_TRUE(broker.useTls()) << broker.error().toStdString();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // QoS 2, which RabbitMQ's MQTT does not take: one line, then QoS 1.
    writeConf(access, QStringLiteral("qos = 2\n"));
    PortFile port(path("port.bin"));
    startConnected(port);
    const QString lowered
        = QStringLiteral("MQTT: брокер %1 принимает QoS не выше 1 (mqtt/qos = 2): используется QoS 1")
              .arg(brokerName());
    EXPECT_EQ(log().count(lowered), 1) << dump();

    // Retained messages reach a subscription of their very topic...
    MqttProbe exact;
    ASSERT_TRUE(exact.connect(options(access),
        {PanelConfig, QStringLiteral("kvelto/state"), QStringLiteral("kvelto/availability")}))
        << exact.error().toStdString();
    const auto config = exact.waitFor([](const ProbeMessage &m) { return m.topic == PanelConfig; }, 10000);
    ASSERT_TRUE(config) << exact.dump();
    EXPECT_TRUE(exact.messages()[*config].retained);
    ASSERT_TRUE(exact.waitFor(QStringLiteral("kvelto/state"), "disarmed", 10000)) << exact.dump();
    ASSERT_TRUE(exact.waitFor(QStringLiteral("kvelto/availability"), "online", 10000)) << exact.dump();
    // ... and none a wildcard one, as Home Assistant's discovery subscribes.
    connectProbe(access);
    ASSERT_TRUE(probe.flush(10000));
    for (const ProbeMessage &m : probe.messages())
        EXPECT_FALSE(m.retained) << m.topic.toStdString();

    // Home Assistant's birth brings it everything.
    MqttProbe homeAssistant;
    ASSERT_TRUE(homeAssistant.connect(options(access), {}));
    size_t mark = probe.count();
    ASSERT_TRUE(homeAssistant.publish(QStringLiteral("homeassistant/status"), "online"));
    const auto online = seen(QStringLiteral("kvelto/availability"), "online", mark);
    ASSERT_TRUE(online) << probe.dump();
    size_t configs = 0;
    for (size_t i = mark; i < *online; ++i)
        configs += probe.messages()[i].topic.endsWith(QStringLiteral("/config")) ? 1 : 0;
    EXPECT_EQ(configs, 17u) << probe.dump(); // sixteen entities and the unused input's removal
    EXPECT_EQ(QJsonDocument::fromJson(*probe.last(PanelConfig)).object().value("code").toString(),
        QStringLiteral("REMOTE_CODE"));

    // Commands, wrong and right.
    command(R"({"action":"ARM_AWAY","code":"1357"})",
        QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command отклонена: неверный код"));
    mark = probe.count();
    command(
        R"({"action":"ARM_AWAY","code":"2468"})", QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command"));
    ASSERT_TRUE(waitForLog(QStringLiteral("Охрана включена"), 5000)) << dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "armed_away", mark)) << probe.dump();
    command(R"({"action":"DISARM","code":"2468"})", QStringLiteral("Команда DISARM из MQTT kvelto/command"));
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "disarmed", mark)) << probe.dump();
    EXPECT_TRUE(log().filter(lostLine()).isEmpty()) << dump();

    // Killed, the program leaves its last will.
    mark = exact.count();
    program.kill();
    program.waitForFinished(10000);
    EXPECT_TRUE(exact.waitFor(QStringLiteral("kvelto/availability"), "offline", 15000, mark)) << exact.dump();
}

TEST_F(RabbitJourneyTest, BrokerKilledDuringAnAlarmIsToldTheStateOfNowWhenBack)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    writeConf();
    PortFile port(path("port.bin"));
    startConnected(port);
    port.setInputs(FireOpen);
    ASSERT_TRUE(waitForLog(QStringLiteral("В режиме \"Всегда\" сработал Вход4 "), 5000)) << dump();
    broker.kill();
    ASSERT_TRUE(waitForLogStartingWith(lostLine(), 15000)) << dump();
    port.setInputs(Quiet);
    EXPECT_TRUE(controlKeepsChanging(port, 4));

    ASSERT_TRUE(broker.start()) << broker.error().toStdString(); // no memory of before
    ASSERT_TRUE(waitForLog(connectedLine(), 60000, 2)) << dump();
    MqttProbe exact;
    ProbeOptions o;
    o.port = broker.port();
    ASSERT_TRUE(exact.connect(o, {QStringLiteral("kvelto/state"), QStringLiteral("kvelto/input/4")}));
    EXPECT_TRUE(exact.waitFor(QStringLiteral("kvelto/state"), "triggered", 10000)) << exact.dump();
    EXPECT_TRUE(exact.waitFor(QStringLiteral("kvelto/input/4"), "closed", 10000)) << exact.dump();
    terminate();
}
