// What features beyond the window are told: every signal of the seam in the
// order the controller acts, and only on change.
#include "controller_harness.h"

#include <QLineEdit>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

const QString Armed = QStringLiteral("Охрана включена");
const QString Disarmed = QStringLiteral("Снятие с охраны");
const QString Alarm = QStringLiteral("Тревога");

class Seam : public ControllerHarness
{
protected:
    // Every signal as one word, in the order emitted.
    void listen()
    {
        const auto note = [this](const QString &word) { heard << word; };
        connect(&AlarmPanel::securityStateChanged,
            [note](quint8 from, quint8 to) { note(QStringLiteral("state %1>%2").arg(from).arg(to)); });
        connect(&AlarmPanel::inputLinesChanged,
            [note](quint8 lines) { note(QStringLiteral("lines %1").arg(lines)); });
        connect(&AlarmPanel::inputLatchesChanged,
            [note](quint8 latched) { note(QStringLiteral("latched %1").arg(latched)); });
        connect(&AlarmPanel::outputsChanged, [note](bool siren, bool red, bool green) {
            note(QStringLiteral("out %1%2%3").arg(int(siren)).arg(int(red)).arg(int(green)));
        });
        connect(&AlarmPanel::countdownChanged, [note](const QString &text) { note("cd " + text); });
        connect(&AlarmPanel::alarmRaised, [note](const QString &words) { note("alarm " + words); });
        connect(&AlarmPanel::eventLogged, [this](const QString &line, quint32) { logged << line; });
        connect(&AlarmPanel::snapshotChanged, [this](const PanelSnapshot &now) { snapshots << now; });
    }
    template <typename Signal, typename Slot> void connect(Signal signal, Slot slot)
    {
        QObject::connect(&form->panel(), signal, form.get(), slot);
    }
    QStringList take() { return std::exchange(heard, {}); }

    QStringList heard;
    QStringList logged;
    QList<PanelSnapshot> snapshots;
};

TEST_F(Seam, DoorAlarmIsToldInTheOrderTheControllerActs)
{
    start({.exitDelay = "0  Сек", .entryDelay = "0  Сек", .sirenTime = "5  Сек"});
    listen();
    run({.lines = 0x00, .ticks = 10, .log = {}});
    // The first tick tells the lines; the green flash on and off.
    EXPECT_EQ(take(), QStringList({"lines 0", "out 001", "out 000"}));

    run({.act = Act::ClickShape, .log = {"Ставим под охрану"}, .state = stExitDelay});
    EXPECT_EQ(take(), QStringList({"state 1>2"}));
    run({.log = {Armed}, .sms = {"1: Охрана включена"}, .state = stArmed});
    // Armed in the tick of phase 1: the red flash.
    EXPECT_EQ(take(), QStringList({"state 2>3", "out 010"}));

    // The door: its line first, then the state, the alarm, the outputs (the
    // alarm restarts the phase at 0: siren only), the latch and the countdown.
    snapshots.clear();
    run({.lines = 0x01,
        .log = {"Нарушение шлейфов", "Сработал вход1 в режиме \"Вход\"", Alarm, "Текст СМС: Вход1 "},
        .sms = {"1: Тревога Вход1 "},
        .state = stAlarm});
    EXPECT_EQ(take(),
        QStringList({"lines 1", "state 3>4", "state 4>5", "alarm Вход1 ", "out 100", "latched 1", "cd 6"}));
    // Features that show the panel whole get the tick's end once, all of it.
    ASSERT_EQ(snapshots.size(), 1);
    const PanelSnapshot alarm = snapshots.takeFirst();
    EXPECT_EQ(alarm.state, stAlarm);
    EXPECT_EQ(alarm.lines, 0x01);
    EXPECT_EQ(alarm.latches, 0x01);
    EXPECT_EQ(alarm.outputs, (PanelOutputs{true, false, false}));
    EXPECT_EQ(alarm.countdown, "6");
    EXPECT_EQ(alarm.lastAlarmInputs, "Вход1 ");
    EXPECT_EQ(alarm, form->panel().snapshot());
    run({.ticks = 10});
    // Two red flashes over the siren; the countdown still shows 5 at the tenth tick.
    EXPECT_EQ(take(), QStringList({"out 110", "cd 5", "out 100", "out 110", "out 100"}));

    snapshots.clear();
    run({.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed});
    EXPECT_EQ(take(), QStringList({"state 5>1", "latched 0", "cd "}));
    // A click outside the tick: its whole change at once.
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(snapshots[0].state, stDisarmed);
    EXPECT_EQ(snapshots[0].latches, 0);
    EXPECT_EQ(snapshots[0].countdown, "");

    // Each log line is told as written to the file.
    EXPECT_EQ(logged, logFileLines().mid(logFileLines().size() - logged.size()));
}

TEST_F(Seam, AModeTypedOrChosenIsTheModeOfTheNextTick)
{
    start({});
    QSignalSpy modes(&form->panel(), &AlarmPanel::inputModesChanged);
    QLineEdit *edit = modeBox(1)->lineEdit();
    edit->selectAll();
    // Typed letter by letter, as a keyboard with Cyrillic letters does.
    for (const QChar letter : QStringLiteral("Всегда"))
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(letter), Qt::NoModifier);
    ASSERT_EQ(modeBox(1)->currentText(), QStringLiteral("Всегда"));
    EXPECT_EQ(form->inputMode(1), imAlways);
    EXPECT_GE(modes.count(), 1);
    run({.lines = 0x02,
        .log = {"В режиме \"Всегда\" сработал Вход2 ", Alarm, "Текст СМС: Вход2 "},
        .state = stAlwaysAlarm,
        .inputs = "LRLLLLLL"});
    run({.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed});

    modes.clear();
    modeBox(1)->setCurrentIndex(modeBox(1)->findText(QStringLiteral("Отключен")));
    EXPECT_EQ(form->inputMode(1), imDisabled);
    EXPECT_GE(modes.count(), 1);
    run({.inputs = "LGLLLLLL"});
}

TEST_F(Seam, AttachedFeaturesSeeTheStart)
{
    QStringList seen;
    Environment env = environment();
    env.attach = [&seen](TForm1 &form) {
        QObject::connect(&form.panel(), &AlarmPanel::securityStateChanged,
            [&seen](quint8 from, quint8 to) { seen << QStringLiteral("state %1>%2").arg(from).arg(to); });
        QObject::connect(&form.panel(), &AlarmPanel::startedUp, [&seen] { seen << "started"; });
    };
    TForm1 window(std::move(env));
    EXPECT_EQ(seen, QStringList({"state 0>1", "started"}));
    EXPECT_EQ(stateWords(stAlwaysAlarm), "Тревога");
    EXPECT_EQ(window.inputMode(0), imEntry);
}

} // namespace
