// The wiring board against the running window on one port file: its switches
// move the lines the window reads, its lamps follow what is written to the
// control register, and it follows the window's port selection.
#include "app/mainform.h"
#include "support/window_access.h"
#include "app/shape.h"
#include "support/form_fixture.h"
#include "support/qt_print.h"
#include "ui_mainform.h"
#include "app/wiringboard.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kvelto;
using namespace kvelto::testing;
using namespace lptio;

namespace
{

using Output = WiringBoard::Output;

const QString Open = QStringLiteral("разомкнут");
const QString Closed = QStringLiteral("замкнут");

class WiringBoardTest : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        form = std::make_unique<TForm1>(environment());
        std::string error;
        auto file = VirtualPortFile::Open(path("port.bin").toStdString(), error);
        ASSERT_TRUE(file) << error;
        // The test is the clock of the tick.
        form->Timer1.stop();
        board = makeWiringBoard(form->panel(), std::move(file));
    }
    void click(int input) { QTest::mouseClick(board->inputSwitch(input), Qt::LeftButton); }
    QString contact(int input) const { return board->inputSwitch(input)->text(); }
    void writeControl(int k, std::uint8_t value)
    {
        wiring().Write(static_cast<std::uint8_t>(k << 4 | REG_CONTROL), value);
    }

    std::unique_ptr<TForm1> form;
    std::unique_ptr<WiringBoard> board;
};

} // namespace

TEST_F(WiringBoardTest, ShowsTheSelectedPortWithAllContactsClosed)
{
    EXPECT_EQ(board->windowTitle(), QStringLiteral("Ольтрен — монтажная плата"));
    EXPECT_EQ(board->shownPort(), 3);
    EXPECT_EQ(board->portCaption()->text(), QStringLiteral("Порт $278 (LPT3)"));
    EXPECT_EQ(board->directionCaption()->text(), QStringLiteral("Линии данных переключены на вход"));
    for (int input = 1; input <= 8; ++input) {
        EXPECT_EQ(contact(input), Closed) << input;
        EXPECT_TRUE(board->inputSwitch(input)->isChecked()) << input;
    }
    const QStringList names = {QStringLiteral("Вход 1"), QStringLiteral("Вход 8"), QStringLiteral("Сирена"),
        QStringLiteral("Красная лампа"), QStringLiteral("Зелёная лампа")};
    QStringList shown;
    for (const QLabel *label : board->findChildren<QLabel *>())
        shown << label->text();
    for (const QString &name : names)
        EXPECT_TRUE(shown.contains(name)) << name.toStdString();
}

TEST_F(WiringBoardTest, ASwitchFlipsItsInputBitAndTheWindowReadsIt)
{
    click(3);
    EXPECT_EQ(wiring().Inputs(3), 0x04);
    EXPECT_EQ(contact(3), Open);
    EXPECT_FALSE(board->inputSwitch(3)->isChecked());
    EXPECT_TRUE(form->ReadInp4());
    EXPECT_FALSE(form->ReadInp2());

    click(8);
    EXPECT_EQ(wiring().Inputs(3), 0x84);
    EXPECT_TRUE(form->ReadInp9());

    click(3);
    EXPECT_EQ(wiring().Inputs(3), 0x80);
    EXPECT_EQ(contact(3), Closed);
    EXPECT_FALSE(form->ReadInp4());
    // Only the selected port's lines move.
    EXPECT_EQ(wiring().Inputs(1), 0x00);
    EXPECT_EQ(wiring().Inputs(2), 0x00);
}

TEST_F(WiringBoardTest, ChangesByAnotherProgramShowAtTheNextLook)
{
    wiring().SetInputs(3, 0x21);
    board->refresh();
    for (int input = 1; input <= 8; ++input)
        EXPECT_EQ(contact(input), input == 1 || input == 6 ? Open : Closed) << input;

    // Shown, the board looks after every tick of the window.
    board->show();
    wiring().SetInputs(3, 0x02);
    form->Timer1Timer();
    EXPECT_EQ(contact(2), Open);
    EXPECT_EQ(contact(1), Closed);

    // Hidden, it leaves the file alone until it is shown again.
    board->hide();
    wiring().SetInputs(3, 0x08);
    form->Timer1Timer();
    EXPECT_EQ(contact(2), Open);
    board->show();
    EXPECT_EQ(contact(2), Closed);
    EXPECT_EQ(contact(4), Open);
    board->hide();
}

TEST_F(WiringBoardTest, FollowsEachTickOfTheWindow)
{
    board->show();
    // The window's tick in the disarmed state: the green lamp flashes on at
    // the first tick of each second, and the board shows what was written.
    form->TickPhase = 0;
    form->Timer1Timer();
    EXPECT_EQ(wiring().Control(3), 0x2A);
    EXPECT_EQ(board->outputState(Output::GreenLamp)->text(), QStringLiteral("включена"));
    form->Timer1Timer();
    EXPECT_EQ(board->outputState(Output::GreenLamp)->text(), QStringLiteral("выключена"));

    // A new selection is followed at the next tick, lines and lamps alike.
    wiring().SetInputs(2, 0x80);
    controlsOf(*form)->ComboBoxLPT->setEditText("$378");
    form->Timer1Timer();
    EXPECT_EQ(board->shownPort(), 2);
    EXPECT_EQ(contact(8), Open);
    EXPECT_EQ(wiring().Control(2), 0x2B);
    EXPECT_EQ(board->outputState(Output::GreenLamp)->text(), QStringLiteral("выключена"));
    board->hide();
}

TEST_F(WiringBoardTest, ASwitchSetsWhatTheUserSawEvenIfTheLineMovedMeanwhile)
{
    // The board still shows input 1 closed when another program opens it;
    // the user's click on the closed switch means "open it", which it is.
    wiring().SetInputs(3, 0x01);
    click(1);
    EXPECT_EQ(wiring().Inputs(3), 0x01);
    EXPECT_EQ(contact(1), Open);
}

TEST_F(WiringBoardTest, LampsFollowTheControlByte)
{
    const struct {
        std::uint8_t control;
        bool siren, red, green;
    } cases[] = {
        {0x2B, false, false, false},
        {0x2A, false, false, true},
        {0x29, false, true, false},
        {0x23, true, false, false},
        {0x21, true, true, false},
        {0x20, true, true, true},
    };
    const QColor on[] = {QColor(255, 0, 255), QColor(255, 0, 0), QColor(0, 255, 0)};
    const QColor off[] = {QColor(128, 0, 128), QColor(128, 0, 0), QColor(0, 128, 0)};
    const Output outputs[] = {Output::Siren, Output::RedLamp, Output::GreenLamp};
    for (const auto &c : cases) {
        writeControl(3, c.control);
        board->refresh();
        const bool lit[] = {c.siren, c.red, c.green};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(board->outputLamp(outputs[i])->brushColor(), lit[i] ? on[i] : off[i])
                << int(c.control) << " " << i;
            EXPECT_EQ(board->outputState(outputs[i])->text(),
                lit[i] ? QStringLiteral("включена") : QStringLiteral("выключена"));
        }
    }
}

TEST_F(WiringBoardTest, FollowsTheWindowsPortSelection)
{
    wiring().SetInputs(2, 0x01);
    writeControl(2, 0x23); // siren on, data lines as inputs
    writeControl(3, 0x2B);
    board->refresh();
    ASSERT_EQ(contact(1), Closed);

    controlsOf(*form)->ComboBoxLPT->setEditText("$378");
    board->refresh();
    EXPECT_EQ(board->shownPort(), 2);
    EXPECT_EQ(board->portCaption()->text(), QStringLiteral("Порт $378 (LPT2)"));
    EXPECT_EQ(contact(1), Open);
    EXPECT_EQ(board->outputState(Output::Siren)->text(), QStringLiteral("включена"));

    click(2);
    EXPECT_EQ(wiring().Inputs(2), 0x03);
    EXPECT_EQ(wiring().Inputs(3), 0x00);

    // Any text the window does not know reaches port 3, so the board shows it.
    controlsOf(*form)->ComboBoxLPT->setEditText("$3bc");
    board->refresh();
    EXPECT_EQ(board->shownPort(), 3);
    EXPECT_EQ(contact(1), Closed);
    EXPECT_EQ(board->outputState(Output::Siren)->text(), QStringLiteral("выключена"));
}

TEST_F(WiringBoardTest, TellsWhenTheProgramCannotSeeTheContacts)
{
    writeControl(3, 0x0B);
    board->refresh();
    EXPECT_EQ(board->directionCaption()->text(),
        QStringLiteral("Линии данных на выходе: программа не видит контактов"));
    wiring().SetFlags(3, 0);
    board->refresh();
    EXPECT_EQ(board->directionCaption()->text(),
        QStringLiteral("Порта нет: программа не видит ни входов, ни выходов"));
}

TEST_F(WiringBoardTest, ClosingTheMainWindowEndsTheProgramWhileTheBoardIsOpen)
{
    form->show();
    board->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(board.get()));
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    // Only a guard against a loop that never ends; 3 means it had to end it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
}

namespace
{

// Counts the paint events a widget receives.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// The green lamp's words change twice a second and the date once a second:
// each must repaint its own label, not the box or window it sits in.
TEST_F(WiringBoardTest, WordsThatChangeAllDayRepaintTheirLabelAlone)
{
    writeControl(3, 0x2B); // all off
    board->refresh();
    form->show();
    board->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(board.get()));
    QTest::qWait(50);

    QLabel *const lampWords = board->outputState(Output::GreenLamp);
    QLabel *const date = form->findChild<QLabel *>(QStringLiteral("LabelDT"));
    ASSERT_NE(date, nullptr);
    PaintCounter box(lampWords->parentWidget()), boardItself(board.get()), window(form.get());
    PaintCounter lampLabel(lampWords), dateLabel(date);

    writeControl(3, 0x2A); // the green lamp on
    board->refresh();
    date->setText(QStringLiteral("Дата 01.01.2027   Время 00:00:00"));
    QTest::qWait(50);

    EXPECT_GT(lampLabel.paints, 0);
    EXPECT_GT(dateLabel.paints, 0);
    EXPECT_EQ(box.paints, 0);
    EXPECT_EQ(boardItself.paints, 0);
    EXPECT_EQ(window.paints, 0);
}
