// The port as the window sees it, on a virtual port file: the selected port,
// the eight input lines, the switch of the data lines and the port search.
#include "app/mainform.h"
#include "panel/alarm_panel.h"
#include "support/window_access.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace kvelto;
using namespace kvelto::testing;
using namespace lptio;

namespace
{

const QString EppTitle = QStringLiteral("Не доступен EPP режим ");
const QString EppText = QStringLiteral(
    "Данный порт не является активным в EPP режиме. Для активации войдите в Bios, раздел "
    "INTEGRATED PERIPHERALS или др., найдите строку PARALLEL PORT MODE: измените режим работы "
    "порта на EPP или SPP/EPP.");

bool (TForm1::*const Readers[8])() = {&TForm1::ReadInp2, &TForm1::ReadInp3, &TForm1::ReadInp4,
    &TForm1::ReadInp5, &TForm1::ReadInp6, &TForm1::ReadInp7, &TForm1::ReadInp8, &TForm1::ReadInp9};

class PortLinesTest : public WorkDirTest
{
protected:
    // Starts without a settings file; its warning is not what these tests look at.
    void start()
    {
        form = std::make_unique<TForm1>(environment());
        dialogs.shown.removeIf([](const ShownBox &box) { return box.kind == BoxKind::Warning; });
    }
    QComboBox *portBox() const { return controlsOf(*form)->ComboBoxLPT; }
    void select(const QString &text) { portBox()->setEditText(text); }
    std::array<bool, 8> readAll()
    {
        std::array<bool, 8> lines{};
        for (int i = 0; i < 8; ++i)
            lines[i] = (form.get()->*Readers[i])();
        return lines;
    }
    QStringList items() const
    {
        QStringList list;
        for (int i = 0; i < portBox()->count(); ++i)
            list << portBox()->itemText(i);
        return list;
    }
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(PortLinesTest, SelectedPortGoesByTheExactText)
{
    start();
    const std::pair<QString, quint8> cases[] = {
        {"$3BC", PORT_LPT1},
        {"$378", PORT_LPT2},
        {"$278", PORT_LPT3},
        {"$3bc", PORT_LPT3},
        {" $378", PORT_LPT3},
        {"$378 ", PORT_LPT3},
        {"", PORT_LPT3},
        {"LPT1", PORT_LPT3},
    };
    for (const auto &[text, code] : cases) {
        select(text);
        ASSERT_EQ(portBox()->currentText(), text);
        EXPECT_EQ(form->SelectedPort(), code) << text.toStdString();
    }
}

TEST_F(PortLinesTest, TheTickDrivesThePortOfTheBoxHoweverItsTextChanges)
{
    start();
    form->Timer1.stop();
    const auto portOf = [](const QString &text) {
        return text == "$3BC" ? PORT_LPT1 : text == "$378" ? PORT_LPT2 : PORT_LPT3;
    };
    QLineEdit *edit = portBox()->lineEdit();
    const struct {
        const char *how;
        std::function<void()> change;
    } cases[] = {
        {"set", [&] { select("$378"); }},
        {"chosen from the list", [&] { portBox()->setCurrentIndex(0); }},
        {"typed over",
            [&] {
                edit->selectAll();
                QTest::keyClicks(edit, "$378");
            }},
        {"a character taken away", [&] { QTest::keyClick(edit, Qt::Key_Backspace); }},
        {"a character put back", [&] { QTest::keyClicks(edit, "8"); }},
        {"chosen again", [&] { portBox()->setCurrentIndex(2); }},
        {"searched",
            [&] {
                wiring().SetFlags(1, PORT_FLAG_PRESENT | PORT_FLAG_BIDIR);
                form->Button1Click();
            }},
        {"searched without a find",
            [&] {
                for (int k = 1; k <= 3; ++k)
                    wiring().SetFlags(k, 0);
                form->Button1Click();
            }},
    };
    for (const auto &c : cases) {
        c.change();
        const quint8 port = portOf(portBox()->currentText());
        EXPECT_EQ(form->SelectedPort(), port) << c.how;
        // The tick's write lands on that port and no other.
        for (int k = 1; k <= 3; ++k) {
            wiring().SetFlags(k, PORT_FLAG_PRESENT | PORT_FLAG_BIDIR);
            wiring().Write(std::uint8_t(k << 4 | REG_CONTROL), 0);
        }
        form->Timer1Timer();
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(wiring().Control(k) != 0, (k << 4) == port) << c.how << ", port " << k;
    }
}

TEST_F(PortLinesTest, ThePortOfTheSettingsFileIsSelectedFromTheStart)
{
    {
        TForm1 first(environment());
        controlsOf(first)->ComboBoxLPT->setEditText("$3BC");
        first.BitBtn2Click();
    }
    start();
    EXPECT_EQ(portBox()->currentText(), "$3BC");
    EXPECT_EQ(form->SelectedPort(), PORT_LPT1);
}

TEST_F(PortLinesTest, EachHelperReadsItsOwnDataBitOfTheSelectedPort)
{
    start();
    // Different patterns on every port, so a read of the wrong port shows;
    // only port 3 was switched to input at start.
    wiring().SetInputs(1, 0x0F);
    wiring().SetInputs(2, 0x5A);
    wiring().Write(PORT_LPT1 | REG_CONTROL, CTRL_BIDIR);
    wiring().Write(PORT_LPT2 | REG_CONTROL, CTRL_BIDIR);
    const struct {
        std::uint8_t lines;
        std::array<bool, 8> expected;
    } cases[] = {
        {0x00, {false, false, false, false, false, false, false, false}},
        {0xA5, {true, false, true, false, false, true, false, true}}, // pins 2, 4, 7, 9
        {0xFF, {true, true, true, true, true, true, true, true}},
        {0x80, {false, false, false, false, false, false, false, true}},
    };
    for (const auto &c : cases) {
        wiring().SetInputs(3, c.lines);
        EXPECT_EQ(readAll(), c.expected) << int(c.lines);
    }
    select("$378");
    EXPECT_EQ(readAll(), (std::array<bool, 8>{false, true, false, true, true, false, true, false}));
    select("$3BC");
    EXPECT_EQ(readAll(), (std::array<bool, 8>{true, true, true, true, false, false, false, false}));
}

TEST_F(PortLinesTest, DataLinesAreSwitchedToInputAtStart)
{
    // A new port file has the data lines as outputs (control 0x00); one that
    // is switched already stays switched.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x00, 0x20}, {0x20, 0x20}, {0x0B, 0x2B}};
    for (const auto &[before, after] : cases) {
        wiring().Write(PORT_LPT3 | REG_CONTROL, before);
        start();
        EXPECT_EQ(wiring().Control(3), after) << int(before);
        EXPECT_TRUE(form->IsDataInputMode());
        EXPECT_TRUE(dialogs.shown.isEmpty());
        form.reset();
    }
    const QStringList lines = withoutStamps(logFileLines());
    EXPECT_EQ(lines.count(QStringLiteral("Включен режим входа в регистре данных")), 3);
}

TEST_F(PortLinesTest, ToggleFlipsOnlyTheDirectionBitBothWays)
{
    start();
    wiring().Write(PORT_LPT3 | REG_CONTROL, 0x2B);
    form->ToggleDataInputMode();
    EXPECT_EQ(wiring().Control(3), 0x0B);
    EXPECT_FALSE(form->IsDataInputMode());
    form->ToggleDataInputMode();
    EXPECT_EQ(wiring().Control(3), 0x2B);
    EXPECT_TRUE(form->IsDataInputMode());
    // The other ports are not touched.
    EXPECT_EQ(wiring().Control(1), 0x00);
    EXPECT_EQ(wiring().Control(2), 0x00);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(PortLinesTest, APortWithoutTheDirectionBitGetsTheEppBoxAndNoWrite)
{
    wiring().SetFlags(3, PORT_FLAG_PRESENT); // present, output only
    wiring().Write(PORT_LPT3 | REG_CONTROL, 0x0B);
    start();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, BoxKind::Information);
    EXPECT_EQ(dialogs.shown[0].title, EppTitle);
    EXPECT_EQ(dialogs.shown[0].text, EppText);
    EXPECT_EQ(wiring().Control(3), 0x0B);
    EXPECT_FALSE(form->IsDataInputMode());

    // Called again it shows the box again, and logs nothing.
    const QStringList before = logFileLines();
    form->ToggleDataInputMode();
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.last().title, EppTitle);
    EXPECT_EQ(wiring().Control(3), 0x0B);
    EXPECT_EQ(logFileLines(), before);
}

TEST_F(PortLinesTest, IsDataInputModeNeedsTheBitAndAPortThatKeepsIt)
{
    start();
    const struct {
        std::uint8_t flags;
        std::uint8_t control;
        bool expected;
    } cases[] = {
        {PORT_FLAG_PRESENT | PORT_FLAG_BIDIR, 0x20, true}, {PORT_FLAG_PRESENT | PORT_FLAG_BIDIR, 0x2B, true},
        {PORT_FLAG_PRESENT | PORT_FLAG_BIDIR, 0x0B, false}, {PORT_FLAG_PRESENT, 0x0B, false},
        {0, 0x00, false}, // no port: every register reads 0xFF
    };
    for (const auto &c : cases) {
        wiring().SetFlags(3, PORT_FLAG_PRESENT | PORT_FLAG_BIDIR);
        wiring().Write(PORT_LPT3 | REG_CONTROL, c.control);
        wiring().SetFlags(3, c.flags);
        EXPECT_EQ(form->IsDataInputMode(), c.expected) << int(c.flags) << " " << int(c.control);
        // The direction test leaves the register as it was.
        EXPECT_EQ(wiring().Control(3), c.control);
    }
}

TEST_F(PortLinesTest, SearchListsThePresentPortsAndSelectsTheFirst)
{
    start();
    const struct {
        std::array<bool, 3> present;
        QStringList items;
    } cases[] = {
        {{false, true, false}, {"$378"}},
        {{true, true, true}, {"$3BC", "$378", "$278"}},
        {{false, true, true}, {"$378", "$278"}},
    };
    for (const auto &c : cases) {
        for (int k = 1; k <= 3; ++k)
            wiring().SetFlags(k, c.present[k - 1] ? PORT_FLAG_PRESENT | PORT_FLAG_BIDIR : 0);
        QTest::mouseClick(controlsOf(*form)->Button1, Qt::LeftButton);
        EXPECT_EQ(items(), c.items);
        EXPECT_EQ(portBox()->currentIndex(), 0);
        EXPECT_EQ(portBox()->currentText(), c.items.first());
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(PortLinesTest, SearchThatFindsNothingLeavesEverythingEmptyAndLogsOneLine)
{
    start();
    for (int k = 1; k <= 3; ++k)
        wiring().SetFlags(k, 0);
    const QStringList before = logFileLines();
    form->Button1Click();
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(portBox()->currentText(), "");
    EXPECT_EQ(form->SelectedPort(), PORT_LPT3);
    const QStringList after = logFileLines();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.mid(0, before.size()), before);
    EXPECT_EQ(withoutStamps(after).last(), QStringLiteral("Поиск доступных портов"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(PortLinesTest, SearchLeavesTheDataRegistersAsItFoundThem)
{
    start();
    // Ports 1 and 2 drive their data lines, port 3 reads its contacts.
    wiring().SetInputs(3, 0x5A);
    for (int k = 1; k <= 3; ++k)
        wiring().Write(static_cast<std::uint8_t>(k << 4 | REG_DATA), static_cast<std::uint8_t>(0x11 * k));
    std::array<std::uint8_t, 3> before{};
    for (int k = 1; k <= 3; ++k)
        before[k - 1] = wiring().Read(static_cast<std::uint8_t>(k << 4 | REG_DATA));
    ASSERT_EQ(before, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x5A}));
    form->Button1Click();
    ASSERT_EQ(items(), QStringList({"$3BC", "$378", "$278"}));
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(wiring().Read(static_cast<std::uint8_t>(k << 4 | REG_DATA)), before[k - 1]) << k;
}

TEST_F(PortLinesTest, DataLinesThatStayOutputsAreAPortTrouble)
{
    // The port made anew as one that cannot switch (a reset of its mode, a
    // file written by another setup): the tick's control byte never makes
    // the lines inputs again, and the lines held are no loops any more.
    start();
    QSignalSpy trouble(&form->panel(), &AlarmPanel::portTroubleChanged);
    wiring().SetInputs(3, 0x10);
    form->Timer1Timer();
    ASSERT_TRUE(trouble.isEmpty());
    wiring().SetFlags(3, PORT_FLAG_PRESENT);
    wiring().Write(PORT_LPT3 | REG_CONTROL, 0x00);
    wiring().SetInputs(3, 0x00);
    for (int tick = 0; tick < 3 && trouble.isEmpty(); ++tick)
        form->Timer1Timer();
    ASSERT_EQ(trouble.size(), 1);
    EXPECT_TRUE(trouble[0][0].toBool());
    EXPECT_TRUE(form->ReadInp6()); // still the lines last read as inputs

    // Able to switch again: the tick's control byte makes them inputs, and
    // the trouble ends.
    wiring().SetFlags(3, PORT_FLAG_PRESENT | PORT_FLAG_BIDIR);
    for (int tick = 0; tick < 3 && trouble.size() < 2; ++tick)
        form->Timer1Timer();
    ASSERT_EQ(trouble.size(), 2);
    EXPECT_FALSE(trouble[1][0].toBool());
    EXPECT_FALSE(form->ReadInp6());
}

TEST_F(PortLinesTest, DataLinesMadeOutputsOnceAreNoPortTrouble)
{
    // A reset the tick's own control byte mends is held over, not told.
    start();
    QSignalSpy trouble(&form->panel(), &AlarmPanel::portTroubleChanged);
    form->Timer1Timer();
    wiring().Write(PORT_LPT3 | REG_CONTROL, 0x00);
    form->Timer1Timer();
    wiring().SetInputs(3, 0x10);
    form->Timer1Timer();
    EXPECT_TRUE(form->ReadInp6());
    EXPECT_TRUE(trouble.isEmpty());
}
