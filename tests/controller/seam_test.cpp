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
        connect(&TForm1::securityStateChanged,
            [note](quint8 from, quint8 to) { note(QStringLiteral("state %1>%2").arg(from).arg(to)); });
        connect(&TForm1::inputLinesChanged,
            [note](quint8 lines) { note(QStringLiteral("lines %1").arg(lines)); });
        connect(&TForm1::inputLatchesChanged,
            [note](quint8 latched) { note(QStringLiteral("latched %1").arg(latched)); });
        connect(&TForm1::outputsChanged, [note](bool siren, bool red, bool green) {
            note(QStringLiteral("out %1%2%3").arg(int(siren)).arg(int(red)).arg(int(green)));
        });
        connect(&TForm1::countdownChanged, [note](const QString &text) { note("cd " + text); });
        connect(&TForm1::alarmRaised, [note](const QString &words) { note("alarm " + words); });
        connect(&TForm1::eventLogged, [this](const QString &line, quint32) { logged << line; });
    }
    template <typename Signal, typename Slot> void connect(Signal signal, Slot slot)
    {
        QObject::connect(form.get(), signal, form.get(), slot);
    }
    QStringList take() { return std::exchange(heard, {}); }

    QStringList heard;
    QStringList logged;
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
    run({.lines = 0x01,
        .log = {"Нарушение шлейфов", "Сработал вход1 в режиме \"Вход\"", Alarm, "Текст СМС: Вход1 "},
        .sms = {"1: Тревога Вход1 "},
        .state = stAlarm});
    EXPECT_EQ(take(),
        QStringList({"lines 1", "state 3>4", "state 4>5", "alarm Вход1 ", "out 100", "latched 1", "cd 6"}));
    run({.ticks = 10});
    // Two red flashes over the siren; the countdown still shows 5 at the tenth tick.
    EXPECT_EQ(take(), QStringList({"out 110", "cd 5", "out 100", "out 110", "out 100"}));

    run({.act = Act::ClickShape, .log = {Disarmed}, .sms = {"1: Снятие с охраны"}, .state = stDisarmed});
    EXPECT_EQ(take(), QStringList({"state 5>1", "latched 0", "cd "}));

    // Each log line is told as written to the file.
    EXPECT_EQ(logged, logFileLines().mid(logFileLines().size() - logged.size()));
}

TEST_F(Seam, AModeTypedOrChosenIsTheModeOfTheNextTick)
{
    start({});
    QSignalSpy modes(form.get(), &TForm1::inputModesChanged);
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
        QObject::connect(&form, &TForm1::securityStateChanged,
            [&seen](quint8 from, quint8 to) { seen << QStringLiteral("state %1>%2").arg(from).arg(to); });
        QObject::connect(&form, &TForm1::startedUp, [&seen] { seen << "started"; });
    };
    TForm1 window(std::move(env));
    EXPECT_EQ(seen, QStringList({"state 0>1", "started"}));
    EXPECT_EQ(TForm1::stateWords(stAlwaysAlarm), "Тревога");
    EXPECT_EQ(window.inputMode(0), imEntry);
}

} // namespace
