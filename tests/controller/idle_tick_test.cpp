// What a tick does while nothing happens: in service mode it paints nothing
// and allocates nothing, and still reads the lines and writes the outputs;
// in the window a new second of the date goes with the painting of the
// lamps.
#include "support/allocation_count.h"
#include "controller_harness.h"

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

// Input 1 a key switch, input 2 a fire loop, no delays, no siren time: each
// state is reached in one tick and stays.
const Config Guard{{QStringLiteral("Режим"), QStringLiteral("Всегда")}, QStringLiteral("0  Сек"),
    QStringLiteral("0  Сек"), QStringLiteral("0  Сек")};

struct GuardState {
    const char *name;
    quint8 lines;
    quint8 state;
};

const GuardState States[] = {
    {"disarmed", 0x00, stDisarmed},
    {"armed", 0x01, stArmed},
    {"alarm", 0x03, stAlarm},
};

class IdleTickTest : public ControllerHarness
{
protected:
    // In UTC: the test clock's local time would look the zone up each time
    // it moves, and that allocates.
    void SetUp() override
    {
        ControllerHarness::SetUp();
        clock.time = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3), Qt::UTC);
    }

    // The window as service mode has it: never shown.
    void startUnseen(const Config &setup)
    {
        Environment env = environment();
        env.neverShown = true;
        form = std::make_unique<TForm1>(std::move(env));
        form->Timer1.stop();
        configure(setup);
    }

    // The colours of every indicator the tick paints, and the date caption.
    QStringList shown() const
    {
        Ui::TForm1 *ui = controlsOf(*form);
        QStringList out;
        for (TShape *shape : {ui->ShapeInp2, ui->ShapeInp3, ui->ShapeInp4, ui->ShapeInp5, ui->ShapeInp6,
                 ui->ShapeInp7, ui->ShapeInp8, ui->ShapeInp9, ui->Inp2, ui->Inp3, ui->Inp4, ui->Inp5,
                 ui->Inp6, ui->Inp7, ui->Inp8, ui->Inp9, ui->ShapeSirena, ui->ShapeRed, ui->ShapeGreen})
            out << shape->brushColor().name();
        out << ui->LabelDT->text();
        return out;
    }
};

} // namespace

TEST_F(IdleTickTest, InServiceModeTheTickPaintsNothingAndStillDrivesThePort)
{
    startUnseen(Guard);
    const QStringList designed = shown();
    QList<int> control;
    for (const GuardState &guard : States) {
        wiring().SetInputs(WiredPort, guard.lines);
        for (int i = 0; i < 10; ++i) {
            clock.time = clock.time.addMSecs(100);
            form->Timer1Timer();
            control << wiring().Control(WiredPort);
        }
        EXPECT_EQ(form->SecurityState, guard.state) << guard.name;
    }
    EXPECT_EQ(shown(), designed);
    // The green lamp's flash, the red one's, then two red flashes a second.
    EXPECT_EQ(control.mid(0, 10), runs<int>({{0x2A, 1}, {0x2B, 9}}));
    EXPECT_EQ(control.mid(10, 10), runs<int>({{0x29, 1}, {0x2B, 9}}));
    EXPECT_EQ(control.mid(20, 10), runs<int>({{0x2B, 1}, {0x29, 3}, {0x2B, 2}, {0x29, 3}, {0x2B, 1}}));
    EXPECT_EQ(newLogLines(),
        QStringList({QStringLiteral("Ставим под охрану"), QStringLiteral("Охрана включена"),
            QStringLiteral("В режиме \"Всегда\" сработал Вход2 "), QStringLiteral("Тревога"),
            QStringLiteral("Текст СМС: Вход2 ")}));
}

TEST_F(IdleTickTest, AnIdleTickInServiceModeAllocatesNothing)
{
    startUnseen(Guard);
    for (const GuardState &guard : States) {
        wiring().SetInputs(WiredPort, guard.lines);
        // Into the state, and whatever it set going (messages, log lines) done.
        for (int i = 0; i < 20; ++i) {
            clock.time = clock.time.addMSecs(100);
            form->Timer1Timer();
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(form->SecurityState, guard.state) << guard.name;
        const AllocationCount count;
        for (int i = 0; i < 100; ++i) {
            clock.time = clock.time.addMSecs(100);
            form->Timer1Timer();
        }
        EXPECT_EQ(count.made(), 0) << guard.name;
    }
}

TEST_F(IdleTickTest, InTheWindowOnlyATickThatShowsANewSecondAllocates)
{
    start(Guard);
    for (int i = 0; i < 20; ++i) {
        clock.time = clock.time.addMSecs(100);
        form->Timer1Timer();
        QCoreApplication::processEvents();
    }
    int newSeconds = 0;
    for (int i = 0; i < 100; ++i) {
        clock.time = clock.time.addMSecs(100);
        const QString before = controlsOf(*form)->LabelDT->text();
        const AllocationCount count;
        form->Timer1Timer();
        const bool newSecond = controlsOf(*form)->LabelDT->text() != before;
        newSeconds += newSecond;
        if (!newSecond) {
            EXPECT_EQ(count.made(), 0) << "tick " << i;
        }
    }
    EXPECT_EQ(newSeconds, 10);
}

TEST_F(IdleTickTest, ANewSecondIsShownWithTheLampsFlashOrInTheSecondsLastTickAtTheLatest)
{
    start(Guard);
    QLabel *const date = controlsOf(*form)->LabelDT;
    // Half a second into 07:09:03: the first tick shows it at once.
    clock.time = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3, 500), Qt::UTC);
    form->Timer1Timer();
    EXPECT_EQ(date->text(), QStringLiteral("Дата 05.03.2024   Время 07:09:03"));
    ASSERT_EQ(form->TickPhase, 1); // the green lamp on; it flashes again ten ticks on
    QStringList captions;
    for (int i = 0; i < 10; ++i) {
        clock.time = clock.time.addMSecs(100);
        form->Timer1Timer();
        captions << date->text().right(8);
    }
    // 07:09:04 begins at the fifth of these ticks and is shown at the tenth,
    // with the lamp.
    EXPECT_EQ(captions, runs<QString>({{QStringLiteral("07:09:03"), 9}, {QStringLiteral("07:09:04"), 1}}));

    // A fire alarm without siren time: the red lamp stays on, nothing else
    // changes, so a new second waits for nothing but its own last tick. A
    // clock set forward shows at once.
    wiring().SetInputs(WiredPort, 0x02);
    for (int i = 0; i < 10; ++i) {
        clock.time = clock.time.addMSecs(100);
        form->Timer1Timer();
    }
    ASSERT_EQ(form->SecurityState, stAlwaysAlarm);
    clock.time = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 30), Qt::UTC);
    captions.clear();
    for (int i = 0; i < 20; ++i) {
        form->Timer1Timer();
        captions << date->text().right(8);
        clock.time = clock.time.addMSecs(100);
    }
    EXPECT_EQ(captions, runs<QString>({{QStringLiteral("07:09:30"), 19}, {QStringLiteral("07:09:31"), 1}}));
}
