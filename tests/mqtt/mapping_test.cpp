// The controller's state as MQTT messages: words, topics, attributes.
#include "mqtt/ha_mapping.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::mqtt;

TEST(AlarmStateWord, EachSecurityStateInHomeAssistantsWords)
{
    const struct {
        quint8 state;
        const char *word;
    } cases[] = {
        {stDisarmed, "disarmed"},
        {stExitDelay, "arming"},
        {stArmed, "armed_away"},
        {stEntryDelay, "pending"},
        {stAlarm, "triggered"},
        {stAlwaysAlarm, "triggered"},
        {0, ""},
        {7, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(alarmStateWord(c.state), QByteArray(c.word)) << int(c.state);
    // Armed home is told apart only once armed; on the way and in alarm it
    // is as away.
    EXPECT_EQ(alarmStateWord(stArmed, true), QByteArray("armed_home"));
    for (const quint8 state : {stDisarmed, stExitDelay, stEntryDelay, stAlarm, stAlwaysAlarm})
        EXPECT_EQ(alarmStateWord(state, true), alarmStateWord(state)) << int(state);
}

TEST(Topics, AllUnderThePrefixInputsNumberedFromOne)
{
    const Topics t(QStringLiteral("home/kvelto"));
    const struct {
        QString topic;
        const char *expected;
    } cases[] = {
        {t.availability(), "home/kvelto/availability"},
        {t.state(), "home/kvelto/state"},
        {t.attributes(), "home/kvelto/attributes"},
        {t.input(1), "home/kvelto/input/1"},
        {t.inputMode(8), "home/kvelto/input/8/mode"},
        {t.inputLatched(3), "home/kvelto/input/3/latched"},
        {t.siren(), "home/kvelto/siren"},
        {t.redLamp(), "home/kvelto/red_lamp"},
        {t.greenLamp(), "home/kvelto/green_lamp"},
        {t.log(), "home/kvelto/log"},
        {t.command(), "home/kvelto/command"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.topic, QString::fromLatin1(c.expected));
}

TEST(Attributes, KveltosStateAlarmInputsSirenCountdownBalance)
{
    AlarmSnapshot s;
    s.state = stAlarm;
    s.stateWords = QStringLiteral("Тревога");
    s.lastAlarmInputs = QStringLiteral("Вход1 Вход3 ");
    s.siren = true;
    s.countdown = QStringLiteral("5");
    s.balance = QStringLiteral("100.00");
    const QJsonObject o = QJsonDocument::fromJson(attributesJson(s)).object();
    EXPECT_EQ(o.value("kvelto_state").toString(), QStringLiteral("Тревога"));
    EXPECT_EQ(o.value("alarm_inputs").toString(), QStringLiteral("Вход1 Вход3 "));
    EXPECT_EQ(o.value("siren").toString(), QStringLiteral("on"));
    EXPECT_EQ(o.value("countdown").toString(), QStringLiteral("5"));
    EXPECT_EQ(o.value("balance").toString(), QStringLiteral("100.00"));
    EXPECT_EQ(o.size(), 5);
}

TEST(InputMessages, LevelModeAndLatchOfEachInput)
{
    const Topics t(QStringLiteral("kvelto"));
    AlarmSnapshot s;
    s.lines = 0x05; // inputs 1 and 3 open
    s.latches = 0x80; // input 8 latched
    s.modes = {imEntry, imAlways, imArm, imDisarm, imMode, imDisabled, imEntry, imAlways};
    const struct {
        int input;
        const char *level;
        const char *mode;
        const char *latched;
    } cases[] = {
        {0, "open", "Вход", "off"},
        {1, "closed", "Всегда", "off"},
        {2, "open", "Охрана", "off"},
        {3, "closed", "Снятие", "off"},
        {4, "closed", "Режим", "off"},
        {5, "closed", "Отключен", "off"},
        {7, "closed", "Всегда", "on"},
    };
    for (const auto &c : cases) {
        const QString n = QString::number(c.input + 1);
        EXPECT_EQ(inputLineMessage(t, s, c.input), (Message{"kvelto/input/" + n, c.level, true}));
        EXPECT_EQ(inputModeMessage(t, s, c.input), (Message{"kvelto/input/" + n + "/mode", c.mode, true}));
        EXPECT_EQ(
            inputLatchMessage(t, s, c.input), (Message{"kvelto/input/" + n + "/latched", c.latched, true}));
    }
}

TEST(StateMessages, EverythingRetainedAvailabilityLast)
{
    const Topics t(QStringLiteral("kvelto"));
    AlarmSnapshot s;
    s.state = stArmed;
    s.siren = false;
    s.red = true;
    // Before the first tick has read the lines, no input's line or latch is told.
    EXPECT_EQ(stateMessages(t, s).size(), 2 + 8 + 3 + 6 + 1);
    s.inputsRead = true;
    const QList<Message> messages = stateMessages(t, s);
    ASSERT_EQ(messages.size(), 2 + 8 * 3 + 3 + 6 + 1);
    EXPECT_EQ(messages[0], (Message{"kvelto/state", "armed_away", true}));
    EXPECT_EQ(messages[1].topic, QStringLiteral("kvelto/attributes"));
    // Online once all it stands for is in place.
    EXPECT_EQ(messages.last(), (Message{"kvelto/availability", "online", true}));
    for (const Message &m : messages)
        EXPECT_TRUE(m.retain) << m.topic.toStdString();
    EXPECT_TRUE(messages.contains(Message{"kvelto/red_lamp", "on", true}));
    EXPECT_TRUE(messages.contains(Message{"kvelto/siren", "off", true}));
    EXPECT_TRUE(messages.contains(Message{"kvelto/green_lamp", "off", true}));
}

TEST(DiagnosticMessages, TroublesBalanceFigureAndTheOutbox)
{
    const Topics t(QStringLiteral("kvelto"));
    AlarmSnapshot s;
    s.balance = QStringLiteral("?");
    // Nothing known yet: the gateway has not been asked, the balance not told.
    EXPECT_EQ(diagnosticMessages(t, s),
        QList<Message>({
            {"kvelto/trouble/port", "off", true},
            {"kvelto/trouble/gateway", "None", true},
            {"kvelto/trouble/arming", "off", true},
            {"kvelto/balance", "None", true},
            {"kvelto/outbox/waiting", "0", true},
            {"kvelto/outbox/oldest", "None", true},
        }));
    s.portFailing = true;
    s.gatewayFailing = false;
    s.armingHeld = true;
    s.balance = QStringLiteral("12,30 руб.");
    s.outboxWaiting = 2;
    s.outboxOldest = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3), Qt::UTC);
    EXPECT_EQ(diagnosticMessages(t, s),
        QList<Message>({
            {"kvelto/trouble/port", "on", true},
            {"kvelto/trouble/gateway", "off", true},
            {"kvelto/trouble/arming", "on", true},
            {"kvelto/balance", "12.30", true},
            {"kvelto/outbox/waiting", "2", true},
            {"kvelto/outbox/oldest", "2024-03-05T07:09:03Z", true},
        }));
}

TEST(DiagnosticMessages, TheBalanceIsAFigureOnlyWhereTheAnswerStartsWithOne)
{
    const std::pair<const char *, const char *> cases[] = {
        {"100.00", "100.00"},
        {"12,5", "12.5"},
        {"7 руб", "7"},
        {"ERROR = 3", "None"},
        {"?", "None"},
        {"", "None"},
    };
    for (const auto &[answer, figure] : cases)
        EXPECT_EQ(balanceFigure(QString::fromUtf8(answer)), QByteArray(figure)) << answer;
}

TEST(LogMessage, TheLineAsUtf8NeverRetained)
{
    const Message m
        = logMessage(Topics(QStringLiteral("kvelto")), QStringLiteral("16.12.2026  03:20:14 - Тревога"));
    EXPECT_EQ(m.topic, QStringLiteral("kvelto/log"));
    EXPECT_EQ(QString::fromUtf8(m.payload), QStringLiteral("16.12.2026  03:20:14 - Тревога"));
    EXPECT_FALSE(m.retain);
}
