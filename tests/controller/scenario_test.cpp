// The controller as a whole, scenario by scenario: each row gives the modes,
// delays and ticked boxes, then steps of line levels, ticks and clicks with
// what each must leave behind.
#include "controller_harness.h"

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

struct Scenario {
    const char *name;
    Config setup;
    std::vector<Step> steps;
};

void PrintTo(const Scenario &s, std::ostream *os)
{
    *os << s.name;
}

// Control bytes over one second, TickPhase 1, 2, ... 9, 0.
const QList<int> DisarmedSecond = runs<int>({{0x2A, 1}, {0x2B, 9}});
const QList<int> ExitDelaySecond = runs<int>({{0x2A, 4}, {0x2B, 5}, {0x2A, 1}});
const QList<int> EntryDelaySecond = runs<int>({{0x29, 4}, {0x2B, 5}, {0x29, 1}});
const QList<int> AlarmSirenSecond = runs<int>({{0x21, 3}, {0x23, 2}, {0x21, 3}, {0x23, 2}});
const QList<int> AlarmSilentSecond = runs<int>({{0x29, 3}, {0x2B, 2}, {0x29, 3}, {0x2B, 2}});
const QList<int> AlwaysChirpSecond = runs<int>({{0x21, 1}, {0x29, 9}});
const QList<int> Phases = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};

// Countdown captions after the tick that loads 50 ticks, up to the last one.
const QStringList FiveSeconds = counts({{"5", 10}, {"4", 10}, {"3", 10}, {"2", 10}, {"1", 9}});

const QString Armed = QStringLiteral("Охрана включена");
const QString Arming = QStringLiteral("Ставим под охрану");
const QString Disarmed = QStringLiteral("Снятие с охраны");
const QString Violation = QStringLiteral("Нарушение шлейфов");
const QString Alarm = QStringLiteral("Тревога");
const QString WatchedAgain = QStringLiteral("Вход%1 в режиме \"Всегда\" снова под контролем");
const QString Outside = QStringLiteral("Тревога извне: MQTT, Анна");
const QString HomeFiveSix = QStringLiteral("Режим охраны: дома, входы 5, 6 не охраняются");

const Step ClickArm = {.act = Act::ClickShape, .log = {Arming}, .state = stExitDelay};
const Step ArmAtOnce = {.log = {Armed}, .sms = {"1: Охрана включена"}, .state = stArmed};
const Step ClickDisarm = {
    .act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed, .cd = ""};

QStringList alwaysAlarm(const QString &words)
{
    return {QStringLiteral("В режиме \"Всегда\" сработал ") + words, Alarm,
        QStringLiteral("Текст СМС: ") + words};
}

QStringList entryAlarm(std::initializer_list<int> inputs, const QString &words)
{
    QStringList lines;
    for (int n : inputs)
        lines << QStringLiteral("Сработал вход%1 в режиме \"Вход\"").arg(n);
    return lines << Alarm << QStringLiteral("Текст СМС: ") + words;
}

const Scenario Scenarios[] = {
    {"ExitDelayNoneArmsAtTheNextTick", {.ticked = {"CheckBox13", "CheckBox22"}},
        {
            ClickArm,
            {.log = {Armed}, .sms = {"1: Охрана включена", "3: Охрана включена"}, .state = stArmed, .cd = ""},
            {.act = Act::ClickLabel,
                .log = {Disarmed},
                .sms = {"1: Снятие с охраны", "2: Снятие с охраны"},
                .state = stDisarmed},
        }},
    {"ExitDelayNoneWaitsForTheDoorToClose", {},
        {
            {.lines = 0x01, .ticks = 3, .state = stDisarmed, .inputs = "RLLLLLLL", .raw = "RLLLLLLL"},
            ClickArm,
            {.ticks = 20, .state = stExitDelay, .cd = ""},
            {.lines = 0x00,
                .log = {Armed},
                .sms = {"1: Охрана включена"},
                .state = stArmed,
                .inputs = "LLLLLLLL"},
        }},
    {"ExitDelayFiveStartsAgainWhenADoorOpens", {.exitDelay = "5  Сек"},
        {
            ClickArm,
            {.cd = ""}, // loads the delay
            {.ticks = 20, .state = stExitDelay, .cdEach = counts({{"5", 10}, {"4", 10}})},
            {.lines = 0x01, .ticks = 5, .state = stExitDelay, .cdEach = counts({{"", 5}})},
            {.lines = 0x00, .cd = ""},
            {.ticks = 49, .state = stExitDelay, .cdEach = FiveSeconds},
            {.log = {Armed}, .sms = {"1: Охрана включена"}, .state = stArmed, .cd = ""},
        }},
    {"ArmingContactArmsAgainAfterEveryDisarm", {.modes = {"", "", "Охрана"}},
        {
            {.lines = 0x04, .ticks = 3, .state = stDisarmed, .inputs = "LLRLLLLL"},
            {.lines = 0x00,
                .log = {Arming, Armed},
                .sms = {"1: Охрана включена"},
                .state = stArmed,
                .inputs = "LLLLLLLL"},
            ClickDisarm,
            {.log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
        }},
    {"DisarmingContactDisarms", {.modes = {"", "Снятие"}},
        {
            {.act = Act::ClickShape, .lines = 0x02, .log = {Arming}, .state = stExitDelay},
            {.log = {Armed}, .sms = {"1: Охрана включена"}, .state = stArmed, .inputs = "LRLLLLLL"},
            {.lines = 0x00,
                .log = {Disarmed},
                .sms = {"1: Снятие с охраны"},
                .state = stDisarmed,
                .inputs = "LLLLLLLL"},
            {.ticks = 5, .state = stDisarmed},
        }},
    {"KeySwitchArmsOpenAndDisarmsClosed", {.modes = {"", "", "", "", "", "", "", "Режим"}},
        {
            {.lines = 0x00, .ticks = 3, .state = stDisarmed},
            {.lines = 0x80,
                .log = {Arming, Armed},
                .sms = {"1: Охрана включена"},
                .state = stArmed,
                .inputs = "LLLLLLLR"},
            {.lines = 0x00, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            // Set arming from the window while the switch says disarmed.
            ClickArm,
            {.log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            // Disarmed from the window while the switch says armed.
            {.lines = 0x80, .log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
            {.act = Act::ClickLabel, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            {.log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
        }},
    {"DisarmContactAndArmContactInOneTick",
        {.modes = {"", "Снятие", "", "", "Охрана"}, .exitDelay = "5  Сек"},
        {
            {.act = Act::ClickShape, .lines = 0x12, .log = {Arming}, .state = stExitDelay},
            {.ticks = 51, .log = {Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
            {.lines = 0x00, .log = {Disarmed, Arming}, .sms = {"1: Снятие с охраны"}, .state = stExitDelay},
        }},
    {"EntryDelayCountsDownThenTheSirenSounds", {},
        {
            ClickArm,
            ArmAtOnce,
            {.lines = 0x01,
                .log = {Violation},
                .state = stEntryDelay,
                .cd = "",
                .controlEach = {0x29},
                .phaseEach = {0},
                .inputs = "RLLLLLLL"},
            // The loop closes again; it stays tripped.
            {.lines = 0x00,
                .ticks = 10,
                .state = stEntryDelay,
                .cdEach = counts({{"5", 10}}),
                .controlEach = EntryDelaySecond,
                .phaseEach = Phases,
                .inputs = "RLLLLLLL",
                .raw = "LLLLLLLL"},
            {.ticks = 39,
                .state = stEntryDelay,
                .cdEach = counts({{"4", 10}, {"3", 10}, {"2", 10}, {"1", 9}})},
            {.log = entryAlarm({1}, "Вход1 "),
                .sms = {"1: Тревога Вход1 "},
                .state = stAlarm,
                .cd = "6",
                .controlEach = {0x23},
                .phaseEach = {0}},
            {.ticks = 10, .state = stAlarm, .cdEach = counts({{"5", 10}}), .controlEach = AlarmSirenSecond},
            {.ticks = 40,
                .state = stAlarm,
                .cdEach = counts({{"4", 10}, {"3", 10}, {"2", 10}, {"1", 9}, {"", 1}})},
            // The siren time is over; the alarm and its red pattern stay.
            {.ticks = 10,
                .state = stAlarm,
                .cdEach = counts({{"", 10}}),
                .controlEach = AlarmSilentSecond,
                .sirenTicks = 0},
            // Another door while in alarm starts a new entry delay.
            {.lines = 0x02, .log = {Violation}, .state = stEntryDelay, .inputs = "RRLLLLLL"},
            {.ticks = 49, .state = stEntryDelay},
            {.log = entryAlarm({2}, "Вход2 "), .sms = {"1: Тревога Вход2 "}, .state = stAlarm},
        }},
    {"SecondDoorJoinsTheRunningEntryDelay", {.ticked = {"CheckBox32"}},
        {
            ClickArm,
            ArmAtOnce,
            {.lines = 0x01, .log = {Violation}, .state = stEntryDelay},
            {.ticks = 5, .state = stEntryDelay},
            {.lines = 0x05, .state = stEntryDelay, .cd = "5"},
            {.ticks = 43, .state = stEntryDelay, .cd = "1"},
            {.log = entryAlarm({1, 3}, "Вход1 Вход3 "),
                .sms = {"1: Тревога Вход1 Вход3 ", "2: Тревога Вход1 Вход3 "},
                .state = stAlarm},
        }},
    {"DisarmDuringTheEntryDelayRaisesNothing", {},
        {
            ClickArm,
            ArmAtOnce,
            {.lines = 0x01, .log = {Violation}, .state = stEntryDelay},
            {.ticks = 20, .state = stEntryDelay},
            ClickDisarm,
            {.ticks = 60, .state = stDisarmed, .inputs = "RLLLLLLL"},
            {.lines = 0x00, .state = stDisarmed, .inputs = "LLLLLLLL"},
        }},
    {"FireLoopWhileDisarmed", {.modes = {"", "", "", "Всегда"}, .ticked = {"CheckBox42"}},
        {
            {.ticks = 10,
                .state = stDisarmed,
                .controlEach = DisarmedSecond,
                .phaseEach = Phases,
                .inputs = "LLLLLLLL"},
            {.lines = 0x08,
                .log = alwaysAlarm("Вход4 "),
                .sms = {"2: Тревога Вход4 "},
                .state = stAlwaysAlarm,
                .cd = "6",
                .controlEach = {0x29},
                .phaseEach = {0},
                .inputs = "LLLRLLLL"},
            {.ticks = 10,
                .state = stAlwaysAlarm,
                .cdEach = counts({{"5", 10}}),
                .controlEach = AlwaysChirpSecond},
            // A door opening now trips nothing.
            {.lines = 0x09,
                .ticks = 39,
                .state = stAlwaysAlarm,
                .cdEach = counts({{"4", 10}, {"3", 10}, {"2", 10}, {"1", 9}}),
                .inputs = "RLLRLLLL"},
            {.lines = 0x00,
                .ticks = 10,
                .state = stAlwaysAlarm,
                .cdEach = counts({{"", 10}}),
                .controlEach = runs<int>({{0x29, 10}}),
                .inputs = "LLLRLLLL",
                .sirenTicks = 0},
        }},
    // A key switch rests closed while disarmed: the fire alarm holds with its
    // chirps, and only a turn of the key, open and then closed, disarms.
    {"RestingKeySwitchKeepsAFireAlarm", {.modes = {"Режим", "", "", "Всегда"}},
        {
            {.lines = 0x00, .ticks = 3, .state = stDisarmed},
            {.lines = 0x08,
                .log = alwaysAlarm("Вход4 "),
                .state = stAlwaysAlarm,
                .cd = "6",
                .controlEach = {0x29}},
            {.ticks = 10,
                .state = stAlwaysAlarm,
                .cdEach = counts({{"5", 10}}),
                .controlEach = AlwaysChirpSecond},
            {.ticks = 40,
                .state = stAlwaysAlarm,
                .cdEach = counts({{"4", 10}, {"3", 10}, {"2", 10}, {"1", 9}, {"", 1}}),
                .sirenTicks = 0},
            {.lines = 0x09, .ticks = 3, .state = stAlwaysAlarm, .inputs = "RLLRLLLL"},
            {.lines = 0x08, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            {.ticks = 3, .state = stDisarmed, .inputs = "LLLRLLLL"},
        }},
    {"HeldDisarmingContactKeepsAFireAlarm", {.modes = {"", "Снятие", "", "Всегда"}},
        {
            {.lines = 0x00, .ticks = 3, .state = stDisarmed},
            {.lines = 0x08, .log = alwaysAlarm("Вход4 "), .state = stAlwaysAlarm},
            {.ticks = 50, .state = stAlwaysAlarm, .sirenTicks = 0},
            {.lines = 0x0A, .ticks = 3, .state = stAlwaysAlarm},
            {.lines = 0x08, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
        }},
    // A second fire loop turns the alarm into stAlarm: the key switch that
    // rested closed when the first began still does not end it, nor does it
    // end the entry delay a door starts in that alarm.
    {"RestingKeySwitchKeepsAnAlarmASecondFireLoopRaised", {.modes = {"Режим", "Всегда", "Всегда", "Вход"}},
        {
            {.lines = 0x00, .ticks = 3, .state = stDisarmed},
            {.lines = 0x02, .log = alwaysAlarm("Вход2 "), .state = stAlwaysAlarm},
            {.ticks = 5, .state = stAlwaysAlarm},
            {.lines = 0x06, .log = alwaysAlarm("Вход3 "), .sms = {"1: Тревога Вход3 "}, .state = stAlarm},
            {.ticks = 60, .state = stAlarm, .inputs = "LRRLLLLL"},
            {.lines = 0x0E, .log = {Violation}, .state = stEntryDelay},
            {.ticks = 49, .state = stEntryDelay},
            {.log = entryAlarm({4}, "Вход4 "), .sms = {"1: Тревога Вход4 "}, .state = stAlarm},
            {.ticks = 20, .state = stAlarm},
            // A turn of the key, open and then closed, disarms.
            {.lines = 0x0F, .ticks = 2, .state = stAlarm},
            {.lines = 0x0E, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
        }},
    {"RestingDisarmingContactKeepsAnAlarmASecondFireLoopRaised",
        {.modes = {"", "Снятие", "Всегда", "Всегда"}},
        {
            {.lines = 0x00, .ticks = 3, .state = stDisarmed},
            {.lines = 0x04, .log = alwaysAlarm("Вход3 "), .state = stAlwaysAlarm},
            {.lines = 0x0C, .log = alwaysAlarm("Вход4 "), .sms = {"1: Тревога Вход4 "}, .state = stAlarm},
            {.ticks = 60, .state = stAlarm},
            // A click ends it as in every state.
            {.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            {.ticks = 3, .state = stDisarmed},
        }},
    // Closing a contact during an alarm raised while armed is a deliberate
    // disarm, whatever raised it.
    {"KeySwitchTurnedClosedEndsAnAlarmRaisedWhileArmed",
        {.modes = {"Режим", "Всегда"}, .entryDelay = "0  Сек"},
        {
            {.lines = 0x01, .log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
            {.lines = 0x03, .log = alwaysAlarm("Вход2 "), .sms = {"1: Тревога Вход2 "}, .state = stAlarm},
            {.ticks = 5, .state = stAlarm},
            {.lines = 0x02, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
        }},
    // Out of a fire alarm, the contacts act by their level again.
    {"KeySwitchAfterAFireAlarmArmsAndDisarmsByLevel", {.modes = {"Режим", "", "", "Всегда"}},
        {
            {.lines = 0x08, .log = alwaysAlarm("Вход4 "), .state = stAlwaysAlarm},
            {.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            {.lines = 0x09, .log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
            ClickDisarm,
            {.log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
            {.lines = 0x08, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
        }},
    {"TwoAlwaysLoopsInOneTickGiveOneAlarm", {.modes = {"", "Всегда", "", "", "Всегда"}},
        {
            {.lines = 0x12, .log = alwaysAlarm("Вход2 Вход5 "), .state = stAlwaysAlarm, .inputs = "LRLLRLLL"},
            {.ticks = 20, .state = stAlwaysAlarm},
        }},
    {"AlwaysLoopDuringTheEntryDelay", {.modes = {"", "", "Всегда"}},
        {
            ClickArm,
            ArmAtOnce,
            {.lines = 0x01, .log = {Violation}, .state = stEntryDelay},
            {.ticks = 10, .state = stEntryDelay},
            // Its own alarm at once, then the pending door starts a fresh delay.
            {.lines = 0x05,
                .log = alwaysAlarm("Вход3 ") << Violation,
                .sms = {"1: Тревога Вход3 "},
                .state = stEntryDelay,
                .cd = "",
                .controlEach = {0x29}},
            {.ticks = 49, .state = stEntryDelay},
            {.log = entryAlarm({1}, "Вход1 "), .sms = {"1: Тревога Вход1 "}, .state = stAlarm},
        }},
    {"EmptyDelayAndSirenTexts", {.exitDelay = "", .entryDelay = "", .sirenTime = ""},
        {
            ClickArm,
            ArmAtOnce,
            {.lines = 0x01,
                .log = QStringList{Violation} + entryAlarm({1}, "Вход1 "),
                .sms = {"1: Тревога Вход1 "},
                .state = stAlarm,
                .cd = "",
                .controlEach = {0x2B}},
            {.ticks = 10, .state = stAlarm, .cdEach = counts({{"", 10}}), .controlEach = AlarmSilentSecond},
        }},
    {"SirenTimeZeroOnAFireLoop", {.modes = {"Всегда"}, .sirenTime = "0  Сек"},
        {
            {.lines = 0x01, .log = alwaysAlarm("Вход1 "), .state = stAlwaysAlarm, .cd = ""},
            {.ticks = 10, .cdEach = counts({{"", 10}}), .controlEach = runs<int>({{0x29, 10}})},
        }},
    {"DisarmStopsTheSiren", {.entryDelay = "0  Сек"},
        {
            ClickArm,
            ArmAtOnce,
            {.lines = 0x01,
                .log = QStringList{Violation} + entryAlarm({1}, "Вход1 "),
                .sms = {"1: Тревога Вход1 "},
                .state = stAlarm,
                .cd = "6",
                .controlEach = {0x23}},
            {.ticks = 3, .cd = "5", .controlEach = {0x21, 0x21, 0x21}},
            ClickDisarm,
            // The siren time left is kept until the next alarm loads it again.
            {.ticks = 10,
                .state = stDisarmed,
                .cdEach = counts({{"", 10}}),
                .controlEach = runs<int>({{0x2B, 7}, {0x2A, 1}, {0x2B, 2}}),
                .phaseEach = {4, 5, 6, 7, 8, 9, 0, 1, 2, 3},
                .sirenTicks = 46},
        }},
    {"LampsWhileDisarmedArmingAndArmed", {.exitDelay = "5  Сек"},
        {
            {.ticks = 10, .controlEach = DisarmedSecond, .phaseEach = Phases},
            {.ticks = 10, .controlEach = DisarmedSecond, .phaseEach = Phases},
            ClickArm,
            {.ticks = 10, .state = stExitDelay, .controlEach = ExitDelaySecond, .phaseEach = Phases},
            {.ticks = 41, .log = {Armed}, .sms = {"1: Охрана включена"}, .state = stArmed, .controlEach = {}},
            {.ticks = 10,
                .state = stArmed,
                .controlEach = runs<int>({{0x2B, 9}, {0x29, 1}}),
                .phaseEach = {2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},
        }},
    {"AlwaysLoopOpenAtStartIsHeld", {.modes = {"", "", "", "", "", "Всегда"}, .linesAtStart = 0x20},
        {
            {.state = stDisarmed, .inputs = "LLLLLRLL", .raw = "LLLLLRLL"},
            {.lines = 0x00, .ticks = 5, .state = stDisarmed, .inputs = "LLLLLRLL", .raw = "LLLLLLLL"},
            ClickArm,
            ArmAtOnce,
            ClickDisarm,
            {.state = stDisarmed, .inputs = "LLLLLLLL"},
            {.lines = 0x20, .log = alwaysAlarm("Вход6 "), .state = stAlwaysAlarm, .inputs = "LLLLLRLL"},
        }},
    {"LatchedLoopStaysRedUntilADisarmFindsItClosed", {.modes = {"", "", "", "Всегда"}},
        {
            {.lines = 0x08, .log = alwaysAlarm("Вход4 "), .state = stAlwaysAlarm},
            {.lines = 0x00, .ticks = 3, .state = stAlwaysAlarm, .inputs = "LLLRLLLL", .raw = "LLLLLLLL"},
            // Disarmed while the loop is open: held, no new alarm.
            {.act = Act::ClickShape,
                .lines = 0x08,
                .log = {Disarmed},
                .sms = {"1: Снятие с охраны"},
                .state = stDisarmed},
            {.ticks = 3, .state = stDisarmed, .inputs = "LLLRLLLL"},
            {.lines = 0x00, .ticks = 3, .state = stDisarmed, .inputs = "LLLRLLLL"},
            ClickArm,
            ClickDisarm,
            {.state = stDisarmed, .inputs = "LLLLLLLL"},
            {.lines = 0x08, .log = alwaysAlarm("Вход4 "), .state = stAlwaysAlarm},
        }},
    // A fire loop held over a disarm because it was still open is watched
    // again once it has rested closed for the settling time (5 s): an
    // opening before that starts the count again.
    {"AHeldFireLoopIsWatchedAgainOnceItHasRestedClosed", {.modes = {"", "", "", "Всегда"}},
        {
            {.lines = 0x08, .log = alwaysAlarm("Вход4 "), .state = stAlwaysAlarm},
            {.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            {.lines = 0x00, .ticks = 30, .state = stDisarmed, .inputs = "LLLRLLLL"},
            {.lines = 0x08, .ticks = 2, .state = stDisarmed, .inputs = "LLLRLLLL"},
            {.lines = 0x00, .ticks = 49, .state = stDisarmed, .inputs = "LLLRLLLL"},
            {.log = {WatchedAgain.arg(4)}, .state = stDisarmed, .inputs = "LLLLLLLL"},
            {.ticks = 20, .state = stDisarmed},
            {.lines = 0x08, .log = alwaysAlarm("Вход4 "), .state = stAlwaysAlarm, .inputs = "LLLRLLLL"},
        }},
    // Armed again at once, the loop still held: it is watched again while
    // armed, and its alarm is then an armed one.
    {"AHeldFireLoopIsWatchedAgainWhileArmed", {.modes = {"", "Всегда"}},
        {
            {.lines = 0x02, .log = alwaysAlarm("Вход2 "), .state = stAlwaysAlarm},
            {.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            ClickArm,
            ArmAtOnce,
            {.lines = 0x00, .ticks = 49, .state = stArmed, .inputs = "LRLLLLLL"},
            {.log = {WatchedAgain.arg(2)}, .state = stArmed, .inputs = "LLLLLLLL"},
            {.lines = 0x02, .log = alwaysAlarm("Вход2 "), .sms = {"1: Тревога Вход2 "}, .state = stAlarm},
        }},
    // While the alarm it raised lasts, a fire loop that has closed again
    // raises nothing more: only a disarm ends its latch.
    {"AFireLoopStaysHeldWhileItsAlarmLasts", {.modes = {"", "", "", "Всегда"}},
        {
            {.lines = 0x08, .log = alwaysAlarm("Вход4 "), .state = stAlwaysAlarm},
            {.lines = 0x00, .ticks = 120, .state = stAlwaysAlarm, .inputs = "LLLRLLLL"},
            {.lines = 0x08, .ticks = 3, .state = stAlwaysAlarm, .inputs = "LLLRLLLL"},
        }},
    // A fire loop that opens in the tick a key switch disarms raises its
    // alarm after that disarm: held as long as that alarm lasts, as any
    // other.
    {"AFireLoopOpeningAsTheKeySwitchDisarmsStaysHeldWhileItsAlarmLasts", {.modes = {"Всегда", "Режим"}},
        {
            {.lines = 0x02, .log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
            {.lines = 0x01,
                .log = QStringList{Disarmed} + alwaysAlarm("Вход1 "),
                .sms = {"1: Снятие с охраны"},
                .state = stAlwaysAlarm},
            {.lines = 0x00, .ticks = 120, .state = stAlwaysAlarm, .inputs = "RLLLLLLL"},
            {.lines = 0x01, .ticks = 3, .state = stAlwaysAlarm, .inputs = "RLLLLLLL"},
        }},
    // Found by the random histories: a fire loop held since start is watched
    // again during the alarm of another loop, and its fire then alarms.
    {"AHeldFireLoopIsWatchedAgainDuringAnotherLoopsAlarm",
        {.modes = {"Всегда", "", "Всегда"}, .linesAtStart = 0x01, .alwaysSettleSeconds = 1},
        {
            {.lines = 0x05, .log = alwaysAlarm("Вход3 "), .state = stAlwaysAlarm, .inputs = "RLRLLLLL"},
            {.lines = 0x04, .ticks = 9, .state = stAlwaysAlarm, .inputs = "RLRLLLLL"},
            {.log = {WatchedAgain.arg(1)}, .state = stAlwaysAlarm, .inputs = "LLRLLLLL"},
            {.lines = 0x05, .log = alwaysAlarm("Вход1 "), .sms = {"1: Тревога Вход1 "}, .state = stAlarm},
        }},
    // A fire loop held over a disarm and then made a door loop is a door
    // loop like any other: not held, it trips when it opens while armed.
    {"AHeldFireLoopMadeADoorLoopTripsWhileArmed", {.modes = {"Всегда"}},
        {
            {.lines = 0x01, .log = alwaysAlarm("Вход1 "), .state = stAlwaysAlarm},
            {.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            {.lines = 0x00, .modeInput = 0, .modeText = "Вход", .ticks = 3, .inputs = "LLLLLLLL"},
            ClickArm,
            ArmAtOnce,
            {.lines = 0x01, .log = {Violation}, .state = stEntryDelay, .inputs = "RLLLLLLL"},
        }},
    // A loop open at start settles too, after the time Kvelto.conf sets.
    {"ALoopOpenAtStartIsWatchedOnceItHasRestedClosed",
        {.modes = {"", "", "", "", "", "Всегда"}, .linesAtStart = 0x20, .alwaysSettleSeconds = 1},
        {
            {.lines = 0x00, .ticks = 9, .state = stDisarmed, .inputs = "LLLLLRLL"},
            {.log = {WatchedAgain.arg(6)}, .state = stDisarmed, .inputs = "LLLLLLLL"},
            {.lines = 0x20, .log = alwaysAlarm("Вход6 "), .state = stAlwaysAlarm, .inputs = "LLLLLRLL"},
        }},
    {"TypedModeTexts",
        // "Дверь" is an "Всегда" input by its third letter, "Окно" and "Вс" are "Вход".
        {.modes = {"Отключен", "Дверь", "Окно", "Вс"}},
        {
            {.lines = 0x0D, .ticks = 3, .state = stDisarmed, .inputs = "GLRRLLLL", .raw = "RLRRLLLL"},
            {.lines = 0x02,
                .log = alwaysAlarm("Вход2 "),
                .state = stAlwaysAlarm,
                .inputs = "GRLLLLLL",
                .raw = "LRLLLLLL"},
            // Only the exact text "Всегда" keeps an open loop held over a disarm.
            ClickDisarm,
            {.log = alwaysAlarm("Вход2 "), .state = stAlwaysAlarm},
        }},
    {"DisabledInputNeverActs", {.modes = {"Отключен", "Отключен"}},
        {
            ClickArm,
            ArmAtOnce,
            {.lines = 0x03, .ticks = 60, .state = stArmed, .inputs = "GGLLLLLL", .raw = "RRLLLLLL"},
            {.lines = 0x00, .state = stArmed, .inputs = "GGLLLLLL", .raw = "LLLLLLLL"},
        }},
    // Armed home, asked from outside: the "Вход" loops of the bypass are
    // left out; the window shows "Охрана" as armed away does.
    {"ArmedHomeLeavesTheBypassOutAndGuardsTheRest",
        {.modes = {"", "", "", "Всегда"}, .entryDelay = "0  Сек", .homeBypass = 0x30},
        {
            {.act = Act::ArmHome, .log = {Arming}, .state = stExitDelay, .mode = ArmMode::Home},
            {.log = {Armed, HomeFiveSix},
                .sms = {"1: Охрана включена (дома, без входов 5, 6)"},
                .state = stArmed,
                .mode = ArmMode::Home},
            // Someone walks about inside.
            {.lines = 0x30, .ticks = 60, .state = stArmed, .inputs = "LLLLRRLL", .raw = "LLLLRRLL"},
            {.lines = 0x00, .state = stArmed, .inputs = "LLLLLLLL"},
            // The front door is guarded.
            {.lines = 0x01,
                .log = QStringList{Violation} + entryAlarm({1}, "Вход1 "),
                .sms = {"1: Тревога Вход1 "},
                .state = stAlarm},
            {.act = Act::ClickShape,
                .log = {Disarmed},
                .sms = {"1: Снятие с охраны"},
                .state = stDisarmed,
                .mode = ArmMode::Away},
            // The window's own click arms away: every loop again.
            {.lines = 0x00, .state = stDisarmed},
            ClickArm,
            {.log = {Armed}, .sms = {"1: Охрана включена"}, .state = stArmed, .mode = ArmMode::Away},
            {.lines = 0x10,
                .log = QStringList{Violation} + entryAlarm({5}, "Вход5 "),
                .sms = {"1: Тревога Вход5 "},
                .state = stAlarm},
        }},
    {"ArmedHomeExitDelayIsNotHeldByTheBypass", {.exitDelay = "5  Сек", .homeBypass = 0x30},
        {
            {.lines = 0x20, .state = stDisarmed, .raw = "LLLLLRLL"},
            {.act = Act::ArmHome, .log = {Arming}, .state = stExitDelay},
            {.cd = ""}, // the delay is loaded
            {.ticks = 49, .state = stExitDelay, .cdEach = FiveSeconds},
            {.log = {Armed, HomeFiveSix},
                .sms = {"1: Охрана включена (дома, без входов 5, 6)"},
                .state = stArmed,
                .cd = ""},
        }},
    {"ArmedHomeStillWaitsForAGuardedDoor", {.homeBypass = 0x30},
        {
            {.lines = 0x21, .state = stDisarmed},
            {.act = Act::ArmHome, .log = {Arming}, .state = stExitDelay},
            {.ticks = 20, .state = stExitDelay, .cd = ""},
            {.lines = 0x20,
                .log = {Armed, HomeFiveSix},
                .sms = {"1: Охрана включена (дома, без входов 5, 6)"},
                .state = stArmed},
        }},
    // A fire loop named in the bypass is never left out.
    {"ABypassedLoopThatIsNoEntryLoopIsGuardedAllTheSame",
        {.modes = {"", "", "", "", "Всегда"}, .homeBypass = 0x30},
        {
            {.act = Act::ArmHome, .log = {Arming}, .state = stExitDelay},
            {.log = {Armed, QStringLiteral("Режим охраны: дома, вход 6 не охраняется")},
                .sms = {"1: Охрана включена (дома, без входа 6)"},
                .state = stArmed},
            {.lines = 0x10, .log = alwaysAlarm("Вход5 "), .sms = {"1: Тревога Вход5 "}, .state = stAlarm},
        }},
    {"WithoutABypassArmedHomeDoesNothing", {},
        {
            {.act = Act::ArmHome, .state = stDisarmed, .mode = ArmMode::Away},
            {.ticks = 3, .state = stDisarmed},
        }},
    // A panic from outside is the alarm of an "Всегда" loop: its column and
    // siren by the state it comes in, the source in its words.
    {"APanicFromOutsideWhileDisarmedIsAnAlwaysAlarm", {.ticked = {"CheckBox42"}},
        {
            {.act = Act::Trigger,
                .log = {Outside, Alarm, QStringLiteral("Текст СМС: Извне (MQTT, Анна) ")},
                .sms = {"2: Тревога Извне (MQTT, Анна) "},
                .state = stAlwaysAlarm,
                .sirenTicks = 50},
            {.ticks = 10, .state = stAlwaysAlarm, .controlEach = AlwaysChirpSecond},
            ClickDisarm,
        }},
    {"APanicFromOutsideWhileArmedSoundsTheSiren", {.ticked = {"CheckBox42"}},
        {
            ClickArm,
            ArmAtOnce,
            {.act = Act::Trigger,
                .log = {Outside, Alarm, QStringLiteral("Текст СМС: Извне (MQTT, Анна) ")},
                .sms = {"1: Тревога Извне (MQTT, Анна) "},
                .state = stAlarm},
            {.ticks = 10, .state = stAlarm, .controlEach = AlarmSirenSecond},
            // A second one in the alarm raises a further alarm, as a second loop would.
            {.act = Act::Trigger,
                .log = {Outside, Alarm, QStringLiteral("Текст СМС: Извне (MQTT, Анна) ")},
                .sms = {"1: Тревога Извне (MQTT, Анна) "},
                .state = stAlarm,
                .sirenTicks = 50},
            ClickDisarm,
        }},
    // Data lines made outputs again (a reset of the port, another program's
    // control byte) read the data latch: every loop closed, which a key
    // switch takes for a disarm. The tick holds the lines it had; its own
    // control byte makes them inputs again for the next.
    {"DataLinesMadeOutputsAgainAreNotReadAsTheLoops", {.modes = {"", "", "", "", "", "", "", "Режим"}},
        {
            {.lines = 0x80, .log = {Arming, Armed}, .sms = {"1: Охрана включена"}, .state = stArmed},
            {.control = 0x0B, .state = stArmed, .raw = "LLLLLLLR"},
            {.ticks = 3, .state = stArmed, .raw = "LLLLLLLR"},
            {.lines = 0x00, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
        }},
    {"ClicksOnTheIndicatorAndItsLabel", {},
        {
            {.act = Act::ClickLabel, .log = {Arming}, .state = stExitDelay},
            {.act = Act::ClickLabel, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed},
            ClickArm,
            ArmAtOnce,
            ClickDisarm,
        }},
};

class ScenarioTest : public ControllerHarness, public ::testing::WithParamInterface<Scenario>
{
};

} // namespace

TEST_P(ScenarioTest, Runs)
{
    const Scenario &scenario = GetParam();
    start(scenario.setup);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "step " << i + 1);
        run(scenario.steps[i]);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Controller, ScenarioTest, ::testing::ValuesIn(Scenarios),
    [](const auto &info) { return std::string(info.param.name); });
