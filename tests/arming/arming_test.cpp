// The keys of arming in Kvelto.conf, what attaching them tells, and the
// report of an arming held by open loops, on the window told by the test's
// clock.
#include "arming/arming_settings.h"
#include "arming/attach_arming.h"
#include "arming/held_arming_watch.h"
#include "support/conf_file.h"
#include "support/fake_panel.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "support/window_access.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::arming;

namespace
{

KveltoConf confOf(const QTemporaryDir &dir, const QByteArray &text)
{
    EXPECT_TRUE(kvelto::test::writeKveltoConf(dir.path(), text));
    return KveltoConf::load(dir.path());
}

} // namespace

TEST(ArmingSettings, TheHomeBypassIsAListOfInputs)
{
    const struct {
        const char *value; // nullptr: no key
        quint8 bypass;
        bool refused;
    } cases[] = {
        {nullptr, 0, false},
        {"", 0, false},
        {"5, 6", 0x30, false},
        {"6,5,5", 0x30, false},
        {"1", 0x01, false},
        {"8", 0x80, false},
        {"0", 0, true},
        {"9", 0, true},
        {"5 6", 0, true},
        {"5,", 0, true},
        {"входы 5", 0, true},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        QByteArray text = "[arm_home]\n";
        if (c.value)
            text += QByteArray("bypass = ") + c.value + "\n";
        const ArmingSettings settings = ArmingSettings::read(confOf(dir, text));
        EXPECT_EQ(settings.homeBypass, c.bypass) << (c.value ? c.value : "(none)");
        ASSERT_EQ(settings.refused.size(), c.refused ? 1 : 0) << c.value;
        if (c.refused) {
            EXPECT_TRUE(settings.refused.first().contains(QStringLiteral("arm_home/bypass")))
                << settings.refused.first().toStdString();
        }
    }
}

// The panel gets the bypass; once the modes are loaded, an input of it that
// is no "Вход" loop is told guarded all the same.
TEST(AttachArming, SetsTheBypassAndTellsWhatIsGuardedAllTheSame)
{
    QTemporaryDir dir;
    kvelto::testing::FakePanel panel;
    panel.shown.modes = {imEntry, imEntry, imEntry, imAlways, imEntry, imDisabled, imDisarm, imEntry};
    kvelto::testing::TestClock clock;
    const QStringList refused
        = attachArming(panel, confOf(dir, "[arm_home]\nbypass = 4, 5, 6, 7\n"), clock).refused;
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(panel.homeBypass(), 0x78);
    EXPECT_TRUE(panel.logged.isEmpty()); // not before start-up's end
    emit panel.startedUp();
    EXPECT_EQ(panel.logged,
        QStringList({
            QStringLiteral(
                "Kvelto.conf: вход 4 из [arm_home] bypass охраняется и в режиме \"дома\": его режим "
                "\"Всегда\", а не \"Вход\""),
            QStringLiteral(
                "Kvelto.conf: вход 7 из [arm_home] bypass охраняется и в режиме \"дома\": его режим "
                "\"Снятие\", а не \"Вход\""),
        }));
}

namespace
{

// The window with the watch attached, told by the test's clock: door loops
// on every input, exit delay 5 s; telephone 1 hears of arming.
class HeldArmingTest : public kvelto::testing::WorkDirTest
{
protected:
    void open(int afterSeconds = 60, quint8 bypass = 0)
    {
        Environment env = environment();
        env.attach = [this, afterSeconds, bypass](TForm1 &form) {
            form.panel().setHomeBypass(bypass);
            watch = new HeldArmingWatch(form.panel(), clock, afterSeconds);
        };
        wiring().SetInputs(3, 0x00);
        form = std::make_unique<TForm1>(std::move(env));
        form->Timer1.stop(); // the test is the clock of the tick
        kvelto::testing::controlsOf(*form)->ComboBoxTimeExit->setEditText(QStringLiteral("5  Сек"));
        kvelto::testing::controlsOf(*form)->MaskEditPhone1->setText(QStringLiteral("(912)345-6789"));
        QObject::connect(form.get(), &TForm1::smsQueued,
            [this](const QString &, const QString &text) { sms << text.mid(20); });
        told = std::make_unique<QSignalSpy>(watch, &HeldArmingWatch::reportedChanged);
        seen = kvelto::testing::logFileLines().size();
        tick();
    }
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            form->Timer1Timer();
    }
    void later(int seconds) { clock.time = clock.time.addSecs(seconds); }
    // The lines the controller and the watch logged since the last look,
    // without the gateway's traffic.
    QStringList newLines()
    {
        const QStringList lines = kvelto::testing::logFileLines();
        QStringList texts;
        for (const QString &text : kvelto::testing::withoutStamps(lines.mid(seen)))
            if (!text.startsWith(QStringLiteral("Ошибка в режиме")) && !text.contains(QStringLiteral("  ")))
                texts << text;
        seen = lines.size();
        return texts;
    }
    void click() { form->ShapeProgModeMouseDown(nullptr, Qt::LeftButton); }

    std::unique_ptr<TForm1> form;
    HeldArmingWatch *watch = nullptr;
    std::unique_ptr<QSignalSpy> told;
    QStringList sms;
    qsizetype seen = 0;
};

} // namespace

TEST_F(HeldArmingTest, ADoorLeftOpenIsToldOnceAfterTheSetTimeAndAgainWhenArmed)
{
    open();
    wiring().SetInputs(3, 0x05); // doors 1 and 3 open
    click();
    tick();
    later(59);
    tick();
    EXPECT_EQ(newLines(), QStringList({QStringLiteral("Ставим под охрану")}));
    later(1);
    tick();
    const QString held = QStringLiteral("Постановка на охрану задержана: открыты входы 1, 3");
    EXPECT_EQ(newLines(), QStringList({held}));
    EXPECT_EQ(sms, QStringList({u' ' + held}));
    EXPECT_TRUE(watch->reported());
    ASSERT_EQ(told->size(), 1);
    EXPECT_TRUE(told->last().first().toBool());
    // Once per arming, however long it stays held.
    later(3600);
    tick(20);
    EXPECT_TRUE(newLines().isEmpty());

    wiring().SetInputs(3, 0x00);
    tick(51);
    EXPECT_EQ(form->SecurityState, stArmed);
    EXPECT_EQ(newLines(),
        QStringList({QStringLiteral("Охрана включена"),
            QStringLiteral("Задержанная постановка на охрану завершена")}));
    EXPECT_EQ(sms.mid(1),
        QStringList({QStringLiteral(" Охрана включена"),
            QStringLiteral(" Задержанная постановка на охрану завершена")}));
    EXPECT_FALSE(watch->reported());
    ASSERT_EQ(told->size(), 2);
    EXPECT_FALSE(told->last().first().toBool());
}

TEST_F(HeldArmingTest, AHeldArmingGivenUpIsToldSo)
{
    open();
    wiring().SetInputs(3, 0x01);
    click();
    tick();
    later(60);
    tick();
    EXPECT_EQ(newLines().last(), QStringLiteral("Постановка на охрану задержана: открыт вход 1"));
    click();
    EXPECT_EQ(newLines(),
        QStringList({QStringLiteral("Снятие с охраны"),
            QStringLiteral("Задержанная постановка на охрану отменена")}));
    EXPECT_EQ(sms.last(), QStringLiteral(" Задержанная постановка на охрану отменена"));
    EXPECT_FALSE(watch->reported());
}

// Every opening starts the countdown again from the full delay: a door that
// closes for a moment now and then, or one that opens for a moment before
// the countdown can end, keeps the premises unguarded as surely as one left
// open, and the arming is told once it has been put off for the set time.
TEST_F(HeldArmingTest, AnArmingPutOffByALoopThatBouncesIsToldAllTheSame)
{
    const struct {
        const char *name;
        quint8 resting, moment; // the lines most of the time, and for one tick
        int restingTicks, seconds; // of each round
    } cases[] = {
        {"open, closed for a tick every 10 s", 0x01, 0x00, 1, 10},
        {"closed, open for a tick every 3 s", 0x00, 0x01, 29, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        wiring().SetInputs(3, 0x01);
        click();
        const QDateTime began = clock.time;
        tick();
        const auto round = [&] {
            later(c.seconds);
            wiring().SetInputs(3, c.resting);
            tick(c.restingTicks);
            wiring().SetInputs(3, c.moment);
            tick();
        };
        while (began.secsTo(clock.time) + c.seconds < 60) {
            round();
            ASSERT_FALSE(watch->reported()) << began.secsTo(clock.time);
        }
        round();
        round();
        EXPECT_EQ(form->SecurityState, stExitDelay);
        EXPECT_TRUE(watch->reported());
        EXPECT_EQ(told->size(), 1);
        EXPECT_EQ(newLines().filter(QStringLiteral("задержана")),
            QStringList({QStringLiteral("Постановка на охрану задержана: открыт вход 1")}));
        form.reset();
    }
}

// A loop that lets the arming go before the set time is no held arming,
// however long it held it.
TEST_F(HeldArmingTest, AnArmingTheLoopsLetGoInTimeIsNotTold)
{
    open();
    wiring().SetInputs(3, 0x01);
    click();
    tick();
    later(50);
    tick();
    wiring().SetInputs(3, 0x00);
    tick(); // the full delay of 5 s starts
    for (int second = 0; second < 5; ++second) {
        later(1);
        tick(10);
    }
    tick();
    EXPECT_EQ(form->SecurityState, stArmed);
    EXPECT_FALSE(watch->reported());
    EXPECT_TRUE(told->isEmpty());
    EXPECT_TRUE(newLines().filter(QStringLiteral("задерж")).isEmpty());
}

// A disarming contact closed while an arming contact rests closed disarms
// and arms again within one tick: the arming reported is given up, and the
// next one is an arming of its own, told after its own time.
TEST_F(HeldArmingTest, AnArmingGivenUpAndBegunAgainInOneTickIsToldAsTwo)
{
    open();
    kvelto::testing::controlsOf(*form)->ModeIn3->setEditText(QStringLiteral("Снятие"));
    kvelto::testing::controlsOf(*form)->ModeIn6->setEditText(QStringLiteral("Охрана"));
    wiring().SetInputs(3, 0x03); // door 1 open, the disarming contact open, the arming one closed
    tick();
    ASSERT_EQ(form->SecurityState, stExitDelay);
    later(60);
    tick();
    const QString held = QStringLiteral("Постановка на охрану задержана: открыт вход 1");
    EXPECT_EQ(newLines(), QStringList({QStringLiteral("Ставим под охрану"), held}));

    later(1);
    wiring().SetInputs(3, 0x01); // the disarming contact closed for a tick
    tick();
    wiring().SetInputs(3, 0x03);
    tick();
    EXPECT_EQ(form->SecurityState, stExitDelay);
    EXPECT_EQ(newLines(),
        QStringList(
            {QStringLiteral("Снятие с охраны"), QStringLiteral("Задержанная постановка на охрану отменена"),
                QStringLiteral("Ставим под охрану")}));
    EXPECT_FALSE(watch->reported());
    ASSERT_EQ(told->size(), 2);
    EXPECT_FALSE(told->last().first().toBool());

    later(59);
    tick();
    EXPECT_FALSE(watch->reported());
    later(1);
    tick();
    EXPECT_EQ(newLines(), QStringList({held}));
    EXPECT_EQ(sms.filter(QStringLiteral("задержана")), QStringList({u' ' + held, u' ' + held}));
}

// Armed home, a loop of the bypass holds nothing: only the others count.
TEST_F(HeldArmingTest, ALoopLeftOutArmedHomeHoldsNothing)
{
    open(60, 0x01);
    wiring().SetInputs(3, 0x01);
    ASSERT_TRUE(form->panel().arm(ArmMode::Home));
    tick(52);
    later(600);
    tick();
    EXPECT_EQ(form->SecurityState, stArmed);
    EXPECT_FALSE(watch->reported());
    EXPECT_TRUE(told->isEmpty());
    click();

    wiring().SetInputs(3, 0x03);
    ASSERT_TRUE(form->panel().arm(ArmMode::Home));
    tick();
    later(60);
    tick();
    EXPECT_EQ(newLines().last(), QStringLiteral("Постановка на охрану задержана: открыт вход 2"));
}

TEST_F(HeldArmingTest, NoughtSecondsTellsNothing)
{
    open(0);
    wiring().SetInputs(3, 0x01);
    click();
    tick();
    later(24 * 3600);
    tick(10);
    EXPECT_EQ(newLines(), QStringList({QStringLiteral("Ставим под охрану")}));
    EXPECT_FALSE(watch->reported());
}
