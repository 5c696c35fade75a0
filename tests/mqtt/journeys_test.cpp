// The built program on a virtual port file with Debian's mosquitto: what a
// hub subscribed to it sees and what its commands do, with the broker
// anonymous, behind a password file and behind TLS, killed, and frozen.
#include "journey_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace kvelto::e2e;
using namespace kvelto::test;

namespace
{

// The empty subclass names the suite and takes the base constructor's default, so the broker is
// Mosquitto. GoogleTest builds a new fixture object for each test, so no broker, probe or
// collected message carries over from one test to the next.
class MqttJourneyTest : public BrokerJourneyTest
{
};

} // namespace

// Follows one session from the hub's side: what a late subscriber finds, then a fire loop opening,
// then a normal exit. Order is checked by comparing positions in the probe's message list, not by
// timing.
TEST_F(MqttJourneyTest, DiscoveryAndRetainedStateThenAnInputOpensBeforeTheAlarmState)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    writeConf();
    PortFile port(path("port.bin"));
    startConnected(port);
    // A one-off wait with its own options, before the fixture's probe subscribes. A probe
    // subscribing earlier could get some messages live, and a broker normally clears the retain
    // flag on those, so the retained checks below would fail by chance.
    ProbeOptions options;
    options.port = broker.port();
    ASSERT_TRUE(waitForRetained(options, QStringLiteral("kvelto/availability"), 10000)); // published last
    connectProbe(); // later than the program: what it gets is retained

    ASSERT_TRUE(seen(QStringLiteral("kvelto/availability"), "online")) << probe.dump();
    // The index is kept, not just tested, so that the message itself can be looked up for its
    // retained flag.
    const auto state = seen(QStringLiteral("kvelto/state"), "disarmed");
    ASSERT_TRUE(state) << probe.dump();
    EXPECT_TRUE(probe.messages()[*state].retained);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/input/4/mode"), "Всегда")) << probe.dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/input/4"), "closed")) << probe.dump();
    const auto panel = probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config");
        },
        10000);
    ASSERT_TRUE(panel) << probe.dump();
    EXPECT_TRUE(probe.messages()[*panel].retained);
    // REMOTE_CODE makes Home Assistant ask the user for a code and send it along unchecked; the
    // program compares it with the one in Kvelto.conf.
    EXPECT_EQ(QJsonDocument::fromJson(probe.messages()[*panel].payload).object().value("code").toString(),
        QStringLiteral("REMOTE_CODE"));
    const auto fire = probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("homeassistant/binary_sensor/kvelto/input4/config");
        },
        10000);
    ASSERT_TRUE(fire) << probe.dump();
    EXPECT_EQ(
        QJsonDocument::fromJson(probe.messages()[*fire].payload).object().value("device_class").toString(),
        QStringLiteral("safety"));
    ASSERT_TRUE(probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("homeassistant/binary_sensor/kvelto/siren/config");
        },
        10000));
    // The unused input has no sensor. (The lamps' flashes come live meanwhile.)
    ASSERT_TRUE(probe.flush(10000)); // every retained message is in
    // Collects the state topics of the diagnostic entities while the loop checks each discovery
    // message. The loop must come after the flush: it also asserts that input 2 has no config, and
    // absence proves something only once the retained messages have arrived.
    QStringList diagnostics;
    for (const ProbeMessage &m : probe.messages()) {
        if (!m.topic.startsWith(QStringLiteral("homeassistant/")))
            continue;
        EXPECT_TRUE(m.retained) << m.topic.toStdString();
        EXPECT_NE(m.topic, QStringLiteral("homeassistant/binary_sensor/kvelto/input2/config"));
        const QJsonObject config = QJsonDocument::fromJson(m.payload).object();
        EXPECT_FALSE(config.contains("object_id")) << m.topic.toStdString();
        // The entity id must begin with the component in the topic's second part: for
        // homeassistant/binary_sensor/kvelto/input4/config, section 1 is binary_sensor, so the id
        // has to start with "binary_sensor.".
        EXPECT_TRUE(
            config.value("default_entity_id").toString().startsWith(m.topic.section(u'/', 1, 1) + u'.'))
            << m.topic.toStdString();
        if (config.value("entity_category").toString() == QStringLiteral("diagnostic"))
            diagnostics << config.value("state_topic").toString();
    }
    // Sorted because the order in which the configs arrive is not what is tested; the expected
    // list below is in the same alphabetical order.
    diagnostics.sort();
    EXPECT_EQ(diagnostics,
        QStringList({"kvelto/balance", "kvelto/log", "kvelto/outbox/oldest", "kvelto/outbox/waiting",
            "kvelto/trouble/arming", "kvelto/trouble/gateway", "kvelto/trouble/port"}));
    // The stub gateway has answered the start's balance query.
    ASSERT_TRUE(seen(QStringLiteral("kvelto/balance"), "100.00")) << probe.dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/trouble/gateway"), "off")) << probe.dump();
    EXPECT_EQ(probe.last(QStringLiteral("kvelto/trouble/port")), QByteArray("off"));

    // The fire loop opens: its sensor first, then the alarm state, then the siren.
    const size_t before = probe.count();
    // FireOpen is 0x0C, that is Quiet (0x04) plus bit 3: the disarming contact stays as it was and
    // input 4 alone changes, so what follows comes from the fire loop.
    port.setInputs(FireOpen);
    // The three searches start from the same mark, so the indexes are comparable and messages from
    // before the loop opened, such as the retained "disarmed", are left out.
    const auto opened = seen(QStringLiteral("kvelto/input/4"), "open", before);
    const auto triggered = seen(QStringLiteral("kvelto/state"), "triggered", before);
    const auto siren = seen(QStringLiteral("kvelto/siren"), "on", before);
    ASSERT_TRUE(opened && triggered && siren) << probe.dump();
    EXPECT_LT(*opened, *triggered);
    EXPECT_LT(*triggered, *siren);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/input/4/latched"), "on", before)) << probe.dump();
    // The event log line, as written, stamp and all.
    const auto logged = probe.waitFor(
        [](const ProbeMessage &m) {
            // Compared by its end because a time stamp precedes the text in the published line.
            // The space after Вход4 belongs to the text.
            return m.topic == QStringLiteral("kvelto/log")
                && m.payload.endsWith(" - В режиме \"Всегда\" сработал Вход4 ");
        },
        10000, before);
    ASSERT_TRUE(logged) << probe.dump();
    // An event must not be retained, or a hub subscribing later would be handed an old alarm line
    // as if it had just happened.
    EXPECT_FALSE(probe.messages()[*logged].retained);
    const auto attributes = probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("kvelto/attributes")
                && m.payload.contains("\"alarm_inputs\":\"Вход4 \"");
        },
        10000, before);
    ASSERT_TRUE(attributes) << probe.dump();
    EXPECT_EQ(QJsonDocument::fromJson(probe.messages()[*attributes].payload)
                  .object()
                  .value("kvelto_state")
                  .toString(),
        QStringLiteral("Тревога"));

    // Leaving, the program says it is offline.
    const size_t beforeExit = probe.count();
    // The probe stays connected over the exit, so it can receive the farewell; the mark before it
    // keeps an earlier message from satisfying the wait.
    terminate();
    EXPECT_TRUE(seen(QStringLiteral("kvelto/availability"), "offline", beforeExit)) << probe.dump();
}

// Runs refusals first, then an accepted arming, refusals while armed, and an accepted disarming.
// After each group of refusals flushCommands() comes before the checks that nothing happened,
// since those would also pass if the program had simply not got to the commands yet.
TEST_F(MqttJourneyTest, CommandsWithTheRightCodeRunAndWrongOrMissingCodesChangeNothing)
{
    // The password file has to be set up before the broker starts. The same Access then goes to
    // both writeConf() and connectProbe(), so the program and the probe log in as the same user.
    ASSERT_TRUE(broker.usePasswordFile(QStringLiteral("kvelto"), MqttPassword))
        << broker.error().toStdString();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const Access access{QStringLiteral("kvelto"), MqttPassword};
    writeConf(access);
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe(access);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "disarmed")) << probe.dump();

    const QString source = QStringLiteral(" из MQTT kvelto/command");
    // A bare word carries no code, so it is refused for the missing code; the JSON form below
    // carries one and is refused for its value. The configured code is 2468.
    command("ARM_AWAY", QStringLiteral("Команда ARM_AWAY") + source + QStringLiteral(" отклонена: нет кода"));
    command(R"({"action":"ARM_AWAY","code":"1357"})",
        QStringLiteral("Команда ARM_AWAY") + source + QStringLiteral(" отклонена: неверный код"));
    // The code is right here. The refusal comes from writeConf() having been given no [arm_home]
    // section.
    command(R"({"action":"ARM_HOME","code":"2468"})",
        QStringLiteral("Команда ARM_HOME") + source
            + QStringLiteral(" отклонена: режим охраны \"дома\" не задан ([arm_home] bypass в Kvelto.conf)"));
    command("ARM_NIGHT",
        QStringLiteral("Неизвестная команда \"ARM_NIGHT\"") + source + QStringLiteral(" пропущена"));
    flushCommands(); // nothing followed them
    EXPECT_FALSE(log().contains(QStringLiteral("Ставим под охрану"))) << dump();
    EXPECT_EQ(probe.last(QStringLiteral("kvelto/state")), QByteArray("disarmed"));

    size_t mark = probe.count();
    // The expected line is the refusal's text without its ending. command() counts whole lines
    // equal to it, so the earlier "отклонена" lines do not count and one new accepted line is
    // needed.
    command(R"({"action":"ARM_AWAY","code":"2468"})", QStringLiteral("Команда ARM_AWAY") + source);
    ASSERT_TRUE(waitForLog(QStringLiteral("Охрана включена"), 5000)) << dump();
    const auto arming = seen(QStringLiteral("kvelto/state"), "arming", mark);
    const auto armed = seen(QStringLiteral("kvelto/state"), "armed_away", mark);
    ASSERT_TRUE(arming && armed) << probe.dump();
    EXPECT_LT(*arming, *armed);
    const QStringList lines = log();
    // Whole-line matches again, so the first index is that of the accepted command; the arming
    // line must stand directly after it, with nothing logged between.
    EXPECT_EQ(
        lines.indexOf(QStringLiteral("Команда ARM_AWAY") + source) + 1, lines.indexOf("Ставим под охрану"))
        << dump();

    // One digit off the right code, and sent while armed: a refused disarming must leave both the
    // log and the published state as they were.
    command(R"({"action":"DISARM","code":"2467"})",
        QStringLiteral("Команда DISARM") + source + QStringLiteral(" отклонена: неверный код"));
    command("DISARM", QStringLiteral("Команда DISARM") + source + QStringLiteral(" отклонена: нет кода"));
    flushCommands();
    EXPECT_FALSE(log().contains(QStringLiteral("Снятие с охраны"))) << dump();
    EXPECT_EQ(probe.last(QStringLiteral("kvelto/state")), QByteArray("armed_away"));

    // A new mark is needed because "disarmed" was already received at the start; a search from
    // index 0 would find that one and pass at once.
    mark = probe.count();
    command(R"({"action":"DISARM","code":"2468"})", QStringLiteral("Команда DISARM") + source);
    ASSERT_TRUE(waitForLog(QStringLiteral("Снятие с охраны"), 5000)) << dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "disarmed", mark)) << probe.dump();
    terminate();

    // Neither the code nor the broker password is written anywhere.
    const QByteArray logBytes = kvelto::testing::fileBytes(path("Kvelto.log"));
    const QByteArray errors = kvelto::testing::fileBytes(errorFile);
    // Read after terminate(), so the lines written on the way out are searched too. The run above
    // used both secrets: the password to log in, the code in accepted and refused commands.
    for (const QByteArray &secret : {MqttPassword.toUtf8(), Code}) {
        EXPECT_FALSE(logBytes.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(errors.contains(secret)) << secret.toStdString();
    }
}

// Armed home as Home Assistant asks it: the bypass (inputs 5 and 6) left
// out, the rest guarded; a restart with restoring on takes it up home again.
TEST_F(MqttJourneyTest, ArmedHomeLeavesTheBypassOutAndARestartKeepsIt)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // The extra text lands after the [mqtt] keys, so settings of other sections must bring their
    // own headers, as here.
    writeConf({}, QStringLiteral("[arm_home]\nbypass = 5, 6\n[guard]\nrestore_after_restart = true\n"));
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe();
    const auto config = probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config");
        },
        10000);
    ASSERT_TRUE(config) << probe.dump();
    // The hub is offered arming at home because a bypass is configured in this test; the feature
    // has to be in the config for Home Assistant to show the button.
    EXPECT_TRUE(QJsonDocument::fromJson(probe.messages()[*config].payload)
                    .object()
                    .value("supported_features")
                    .toArray()
                    .contains(QStringLiteral("arm_home")));

    size_t mark = probe.count();
    command(
        R"({"action":"ARM_HOME","code":"2468"})", QStringLiteral("Команда ARM_HOME из MQTT kvelto/command"));
    ASSERT_TRUE(waitForLog(QStringLiteral("Режим охраны: дома, входы 5, 6 не охраняются"), 5000)) << dump();
    const QStringList lines = log();
    // The mode line must directly follow the line that says guarding is on, so a reader of the log
    // sees at once which inputs are left out.
    EXPECT_EQ(lines.indexOf(QStringLiteral("Охрана включена")) + 1,
        lines.indexOf(QStringLiteral("Режим охраны: дома, входы 5, 6 не охраняются")));
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "armed_home", mark)) << probe.dump();

    // Someone moves inside: the loop is told open, and nothing else follows.
    mark = probe.count();
    // 0x04 | 0x10 = 0x14: bit 4 is input 5, one of the two in the bypass, and the disarming
    // contact stays open. Input 5 is left open from here on, also over the restart below.
    port.setInputs(Quiet | 0x10);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/input/5"), "open", mark)) << probe.dump();
    // The open message has been seen, but a violation could still follow it; the flush gives the
    // program time to log one before its absence is checked.
    flushCommands();
    EXPECT_FALSE(log().contains(QStringLiteral("Нарушение шлейфов"))) << dump();
    EXPECT_EQ(probe.last(QStringLiteral("kvelto/state")), QByteArray("armed_home"));
    terminate();
    // The whole file is compared, after the exit, so an added or reordered line fails the test
    // too. The next start works from this content.
    EXPECT_EQ(kvelto::testing::fileBytes(path("Kvelto.state")), "state=3\nguard=on\nmode=home\n");

    // Without this the "armed_home" of the first run would satisfy the wait below before the
    // second run has said anything.
    probe.clear();
    start(2);
    // The log goes on over the restart, so the second run's connection is the second such line.
    ASSERT_TRUE(waitForLog(connectedLine(), 15000, 2)) << dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "armed_home")) << probe.dump();
    const QStringList again = log();
    const qsizetype restored = again.lastIndexOf(
        QStringLiteral("Охрана восстановлена после перезапуска (до перезапуска: Охрана)"));
    ASSERT_GE(restored, 0) << dump();
    // value() gives an empty string when the index is past the end, so a missing mode line shows
    // as a failed comparison, not as a crash.
    EXPECT_EQ(again.value(restored + 1), QStringLiteral("Режим охраны: дома, входы 5, 6 не охраняются"));
    // The front door is guarded (no entry delay here).
    mark = probe.count();
    // 0x04 | 0x11 = 0x15: bit 0 opens input 1 while input 5 stays open, so the alarm can be put
    // down to the door that is not in the bypass.
    port.setInputs(Quiet | 0x11);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "triggered", mark)) << probe.dump();
    EXPECT_TRUE(log().contains(QStringLiteral("Сработал вход1 в режиме \"Вход\""))) << dump();
    terminate();
}

// Arming from Home Assistant with the front door left open: after the set
// time (1 s here) the hold is logged and its problem sensor turns on; the
// door closed, the arming completes and the sensor turns off.
TEST_F(MqttJourneyTest, AHeldArmingIsToldAndItsProblemSensorFollows)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    writeConf({}, QStringLiteral("[arming]\nreport_held_after = 1\n"));
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/trouble/arming"), "off")) << probe.dump();
    // 0x04 | 0x01 = 0x05: the door is opened before the command, so the arming meets it already
    // open and has to wait.
    port.setInputs(Quiet | 0x01);
    size_t mark = probe.count();
    command(
        R"({"action":"ARM_AWAY","code":"2468"})", QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command"));
    const QString held = QStringLiteral("Постановка на охрану задержана: открыт вход 1");
    ASSERT_TRUE(waitForLog(held, 10000)) << dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/trouble/arming"), "on", mark)) << probe.dump();
    // While held, the state must still be "arming"; a hub must not be shown a guarded house with
    // an open door.
    EXPECT_EQ(probe.last(QStringLiteral("kvelto/state")), QByteArray("arming"));

    // The sensor was already told "off" at the start, so the search has to begin after the hold
    // for this "off" to mean that the trouble has cleared.
    mark = probe.count();
    port.setInputs(Quiet);
    ASSERT_TRUE(waitForLog(QStringLiteral("Задержанная постановка на охрану завершена"), 10000)) << dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/trouble/arming"), "off", mark)) << probe.dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "armed_away", mark)) << probe.dump();
    const QStringList lines = log();
    EXPECT_EQ(lines.indexOf(QStringLiteral("Охрана включена")) + 1,
        lines.indexOf(QStringLiteral("Задержанная постановка на охрану завершена")))
        << dump();
    EXPECT_EQ(lines.count(held), 1); // and its message handed to the gateway
    terminate();
}

// The gateway's sensor is the trouble reports' outage, not the latest
// exchange: the start's balance query failing leaves it off, known.
TEST_F(MqttJourneyTest, OneFailedGatewayExchangeLeavesTheGatewaysSensorOff)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // Set before the program starts, because the balance query it must spoil is sent at the start.
    gateway.setReply({kvelto::test::StubReply::Kind::Close, 0, {}, {}});
    writeConf();
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe();
    // Waits for the exchange to have failed; a look at the sensor before that would say nothing
    // about how a failure is treated.
    ASSERT_TRUE(waitForLog(QStringLiteral("Ошибка в режиме 1"), 10000)) << dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/trouble/gateway"), "off")) << probe.dump();
    // Goes through the payloads received so far, since a short "on" followed by "off" would be
    // missed by a look at the last one.
    for (const QByteArray &told : probe.payloads(QStringLiteral("kvelto/trouble/gateway")))
        EXPECT_NE(told, QByteArray("on")) << probe.dump();
    // The lines are joined because contains() on a list matches whole lines, while this text may
    // be only a part of one.
    EXPECT_FALSE(log().join(u'\n').contains(QStringLiteral("Шлюз СМС не отвечает")));
    terminate();
}

// A panic from Home Assistant, allowed in Kvelto.conf: the alarm of an
// "Всегда" loop, its siren and its words naming where it came from.
TEST_F(MqttJourneyTest, APanicFromHomeAssistantRaisesTheAlarmOfAnAlwaysLoop)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // There is no section header, so the key falls into [mqtt], the section writeConf() leaves
    // open at the end.
    writeConf({}, QStringLiteral("allow_trigger = true\n"));
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "disarmed")) << probe.dump();
    const size_t mark = probe.count();
    command(
        R"({"action":"TRIGGER","code":"2468"})", QStringLiteral("Команда TRIGGER из MQTT kvelto/command"));
    ASSERT_TRUE(waitForLog(QStringLiteral("Текст СМС: Извне (MQTT) "), 5000)) << dump();
    const QStringList lines = log();
    const qsizetype at = lines.indexOf(QStringLiteral("Команда TRIGGER из MQTT kvelto/command"));
    // mid(at + 1, 2) takes the two lines right after the command, so both their order and the lack
    // of anything between are checked.
    EXPECT_EQ(
        lines.mid(at + 1, 2), QStringList({QStringLiteral("Тревога извне: MQTT"), QStringLiteral("Тревога")}))
        << dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "triggered", mark)) << probe.dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/siren"), "on", mark)) << probe.dump(); // its chirp
    ASSERT_TRUE(probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("kvelto/attributes")
                && m.payload.contains("\"alarm_inputs\":\"Извне (MQTT) \"");
        },
        10000, mark))
        << probe.dump();
    command(R"({"action":"DISARM","code":"2468"})", QStringLiteral("Команда DISARM из MQTT kvelto/command"));
    ASSERT_TRUE(waitForLog(QStringLiteral("Снятие с охраны"), 5000)) << dump();
    terminate();
}

// A broker that takes QoS 1 at most (mosquitto's max_qos), asked for 2: over
// MQTT 3.1.1 its subscription answer says so, over MQTT 5 its connection
// answer. One line, and a connection that works at QoS 1.
TEST_F(MqttJourneyTest, AQosTheBrokerDoesNotTakeIsLoweredOnceAndTheConnectionWorks)
{
    // The limit has to be in place before the broker starts. startConnected() is not used below
    // because the conf differs from run to run; the probe connects once and stays for both.
    broker.limitQosToOne();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    PortFile port(path("port.bin"));
    ASSERT_TRUE(wiring().writeTo(path("Kvelto.ini")));
    ASSERT_TRUE(port.create(Quiet));
    connectProbe();
    const QString lowered
        = QStringLiteral("MQTT: брокер %1 принимает QoS не выше 1 (mqtt/qos = 2): используется QoS 1")
              .arg(brokerName());
    // 4 is the protocol level of MQTT 3.1.1 and 5 that of MQTT 5.
    for (const int version : {4, 5}) {
        SCOPED_TRACE(version);
        // Version 4 gives run 1 and version 5 gives run 2. As the log grows over both runs, the
        // run number is also the count of lines expected so far.
        const int run = version - 3;
        writeConf({}, QStringLiteral("qos = 2\nprotocol_version = %1\n").arg(version));
        start(run);
        ASSERT_TRUE(waitForLog(connectedLine(), 15000, run)) << dump() << broker.log().toStdString();
        const QStringList lines = log();
        // Exactly one more line per run: a second one in the same run, after a retry for instance,
        // would make the count too high.
        EXPECT_EQ(lines.count(lowered), run) << dump();
        EXPECT_LT(lines.lastIndexOf(lowered), lines.lastIndexOf(connectedLine()));
        const size_t mark = probe.count();
        command(R"({"action":"ARM_AWAY","code":"2468"})",
            QStringLiteral("Команда ARM_AWAY из MQTT kvelto/command"));
        ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "armed_away", mark)) << probe.dump();
        command(
            R"({"action":"DISARM","code":"2468"})", QStringLiteral("Команда DISARM из MQTT kvelto/command"));
        ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "disarmed", mark)) << probe.dump();
        // filter() finds the text anywhere in a line, which is needed because lostLine() is a
        // beginning that a reason follows. A single hit would mean the connection was dropped over
        // the QoS.
        EXPECT_TRUE(log().filter(lostLine()).isEmpty()) << dump();
        terminate();
    }
}

// An input that rests open (the disarming contact, input 3) is told open,
// never closed first: Home Assistant would see it open at every restart.
TEST_F(MqttJourneyTest, ARestartTellsAnInputRestingOpenAsOpenOnly)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    writeConf();
    // Subscribed before the program starts, unlike in most tests here, so that a wrong first value
    // is seen live and not hidden behind the retained one that replaced it.
    connectProbe();
    PortFile port(path("port.bin"));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The probe stays subscribed, so the second run's retained messages are not sent to it
        // again; after this it holds just what the run about to start publishes.
        probe.clear();
        if (run == 1) {
            startConnected(port);
        } else {
            start(run);
            ASSERT_TRUE(waitForLog(connectedLine(), 15000, run)) << dump();
        }
        ASSERT_TRUE(seen(QStringLiteral("kvelto/input/3"), "open")) << probe.dump();
        ASSERT_TRUE(seen(QStringLiteral("kvelto/input/4"), "closed")) << probe.dump();
        // The latch follows the line's own message; wait for it before counting.
        ASSERT_TRUE(seen(QStringLiteral("kvelto/input/3/latched"), "off")) << probe.dump();
        // The whole list is compared, not its last element: {"closed", "open"} would end rightly
        // and still be the failure this test is after.
        EXPECT_EQ(probe.payloads(QStringLiteral("kvelto/input/3")), std::vector<QByteArray>{"open"})
            << probe.dump();
        EXPECT_EQ(probe.payloads(QStringLiteral("kvelto/input/3/latched")), std::vector<QByteArray>{"off"})
            << probe.dump();
        terminate();
    }
}

// A command with a code where no code belongs, or a code in place of a
// command: the code is in no log line and in no message published.
TEST_F(MqttJourneyTest, AnUnknownCommandIsToldWithoutTheCodeItCarries)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    writeConf();
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe();
    // Begins with the closing quote of the command's name, so each expected line is put together
    // from the part that may be shown and an ellipsis for the rest.
    const QString skipped = QStringLiteral("\" из MQTT kvelto/command пропущена");
    command("DISARM 731942", QStringLiteral("Неизвестная команда \"DISARM…") + skipped);
    // With no word in front, nothing but the ellipsis is left in the quotes.
    command("731942", QStringLiteral("Неизвестная команда \"…") + skipped);
    command(R"({"action":"DISARM 731942","code":"2468"})",
        QStringLiteral("Неизвестная команда \"DISARM…") + skipped);
    // The third command to give the same line; command() counts such lines before sending and
    // waits for one more, so the earlier two cannot stand in for it.
    command("DISARM " + Code, QStringLiteral("Неизвестная команда \"DISARM…") + skipped);
    terminate();
    for (const QByteArray &code : {QByteArray("731942"), Code}) {
        EXPECT_FALSE(kvelto::testing::fileBytes(path("Kvelto.log")).contains(code)) << dump();
        EXPECT_FALSE(kvelto::testing::fileBytes(errorFile).contains(code));
        // What Kvelto published: everything but the commands the probe sent.
        for (const ProbeMessage &message : probe.messages()) {
            // The probe's own commands come back to it, as it is subscribed to kvelto/#. They hold
            // the codes by design and have to be left out of the search.
            if (message.topic != QStringLiteral("kvelto/command")) {
                EXPECT_FALSE(message.payload.contains(code)) << message.topic.toStdString();
            }
        }
    }
}

// The program is started by hand because startConnected() would wait for a connection that this
// broker refuses.
TEST_F(MqttJourneyTest, AWrongBrokerPasswordIsLoggedWithoutThePassword)
{
    ASSERT_TRUE(broker.usePasswordFile(QStringLiteral("kvelto"), MqttPassword))
        << broker.error().toStdString();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    const QString wrong = QStringLiteral("Not-The-Pa55word");
    writeConf({QStringLiteral("kvelto"), wrong});
    ASSERT_TRUE(wiring().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(Quiet));
    start();
    const QString refused = QStringLiteral("MQTT: нет соединения с брокером %1: ").arg(brokerName());
    ASSERT_TRUE(waitForLogStartingWith(refused, 15000)) << dump();
    // first() needs a non-empty list; the wait above has made sure there is such a line.
    const QString line = log().filter(refused).first();
    // Matches "Not authorized" as well as "Not authorised", so the test does not depend on the
    // spelling of the reason.
    EXPECT_TRUE(line.contains(QStringLiteral("authori"), Qt::CaseInsensitive)) << line.toStdString();
    // The refused connection must not hold up the tick. The wait also leaves time for retries,
    // whose silence in the log is checked at the end.
    EXPECT_TRUE(controlKeepsChanging(port, 4));
    terminate();
    EXPECT_FALSE(kvelto::testing::fileBytes(path("Kvelto.log")).contains(wrong.toUtf8()));
    EXPECT_FALSE(kvelto::testing::fileBytes(errorFile).contains(wrong.toUtf8()));
    EXPECT_EQ(log().filter(refused).size(), 1) << dump(); // retries are not logged one by one
}

TEST_F(MqttJourneyTest, OverTlsWithTheBrokersCa)
{
    // Must come before writeConf() and connectProbe(), which both take the CA file from
    // broker.tls() when the access asks for TLS.
    ASSERT_TRUE(broker.useTls()) << broker.error().toStdString();
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    // No user and no password, so writeConf() leaves those keys out and writes tls_ca_file alone.
    const Access access{{}, {}, true};
    writeConf(access);
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe(access);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "disarmed")) << probe.dump();
    const size_t before = probe.count();
    port.setInputs(FireOpen);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "triggered", before)) << probe.dump();
    terminate();
}

// What the restarted broker holds can only have come from the program after reconnecting, so
// finding state, inputs, availability and discovery there shows that it tells everything anew.
TEST_F(MqttJourneyTest, BrokerKilledDuringAnAlarmIsToldTheStateOfNowWhenBack)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    writeConf();
    PortFile port(path("port.bin"));
    startConnected(port);
    connectProbe();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "disarmed")) << probe.dump();
    port.setInputs(FireOpen);
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "triggered")) << probe.dump();

    probe.disconnect();
    broker.kill();
    // Matched by its beginning, since the reason for the loss follows the colon.
    ASSERT_TRUE(waitForLogStartingWith(lostLine(), 15000)) << dump();
    // Meanwhile the fire loop closes again; the alarm stays.
    port.setInputs(Quiet);
    EXPECT_TRUE(controlKeepsChanging(port, 4));

    ASSERT_TRUE(broker.start()) << broker.error().toStdString(); // no memory of before
    ASSERT_TRUE(waitForLog(connectedLine(), 30000, 2)) << dump();
    // Drops the "triggered" and "online" received before the kill, which would otherwise satisfy
    // the waits below.
    probe.clear();
    connectProbe();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "triggered")) << probe.dump();
    // The loop opened before the broker died and closed while it was away: the input is told as it
    // is now, while the state keeps the alarm.
    ASSERT_TRUE(seen(QStringLiteral("kvelto/input/4"), "closed")) << probe.dump();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/availability"), "online")) << probe.dump();
    ASSERT_TRUE(probe.waitFor(
        [](const ProbeMessage &m) {
            return m.topic == QStringLiteral("homeassistant/alarm_control_panel/kvelto/alarm/config");
        },
        10000));

    // Killed itself, the program leaves its last will.
    const size_t before = probe.count();
    // Unlike terminate(), this gives the program no chance to say goodbye, so the "offline" has to
    // be published by the broker from the will left at connecting.
    program.kill();
    program.waitForFinished(10000);
    EXPECT_TRUE(seen(QStringLiteral("kvelto/availability"), "offline", before)) << probe.dump();
}

// Takes the broker through freezing, loss and refusal while the port goes on changing, and checks
// after each step that the control byte still moves and that alarms are still logged in time. The
// probe connects at the very end, because it needs a broker that answers.
TEST_F(MqttJourneyTest, TheTickKeepsTimeWhileTheBrokerIsFrozenOrDown)
{
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    writeConf();
    PortFile port(path("port.bin"));
    startConnected(port);

    // Frozen: connections stand but nothing answers, and messages pile up.
    broker.freeze();
    port.setInputs(FireOpen);
    ASSERT_TRUE(waitForLog(QStringLiteral("В режиме \"Всегда\" сработал Вход4 "), 5000)) << dump();
    EXPECT_TRUE(controlKeepsChanging(port, 6)); // the red lamp steady, the siren chirping
    // 0x00 closes the fire loop and the disarming contact in one step, so the loop no longer gives
    // cause for an alarm when the disarming comes.
    port.setInputs(DisarmContactClosed);
    ASSERT_TRUE(waitForLog(QStringLiteral("Снятие с охраны"), 5000)) << dump();
    port.setInputs(Quiet);
    EXPECT_TRUE(controlKeepsChanging(port, 4)); // the green flash
    // The keep-alive gives the silent broker up.
    ASSERT_TRUE(waitForLogStartingWith(lostLine(), 30000)) << dump();
    EXPECT_TRUE(controlKeepsChanging(port, 4));

    // Down: connections are refused at once, and retried.
    broker.thaw();
    broker.kill();
    EXPECT_TRUE(controlKeepsChanging(port, 4));
    port.setInputs(FireOpen);
    // The second such line: the first was logged while the broker was frozen. This shows that a
    // new alarm is still raised with the broker gone.
    ASSERT_TRUE(waitForLog(QStringLiteral("В режиме \"Всегда\" сработал Вход4 "), 5000, 2)) << dump();
    EXPECT_TRUE(controlKeepsChanging(port, 4));

    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(waitForLog(connectedLine(), 30000, 2)) << dump();
    connectProbe();
    ASSERT_TRUE(seen(QStringLiteral("kvelto/state"), "triggered")) << probe.dump();
    terminate();
}
