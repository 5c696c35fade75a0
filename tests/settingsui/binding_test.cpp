// Settings between the file and the window: what the load shows, what the
// save button and the close write.
#include "settingsui_fixture.h"
#include "support/window_access.h"

#include <QApplication>
#include <QPlainTextEdit>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

class SettingsBindingTest : public SettingsUiTest
{
};

QList<QCheckBox *> smsBoxes(const Ui::TForm1 &ui)
{
    return {ui.CheckBox11, ui.CheckBox12, ui.CheckBox13, ui.CheckBox14, ui.CheckBox15, ui.CheckBox21,
        ui.CheckBox22, ui.CheckBox23, ui.CheckBox24, ui.CheckBox25, ui.CheckBox31, ui.CheckBox32,
        ui.CheckBox33, ui.CheckBox34, ui.CheckBox35, ui.CheckBox41, ui.CheckBox42, ui.CheckBox43,
        ui.CheckBox44, ui.CheckBox45};
}

QList<bool> checked(const Ui::TForm1 &ui)
{
    QList<bool> out;
    for (QCheckBox *box : smsBoxes(ui))
        out << box->isChecked();
    return out;
}

QStringList modeTexts(const Ui::TForm1 &ui)
{
    return {ui.ModeIn2->currentText(), ui.ModeIn3->currentText(), ui.ModeIn4->currentText(),
        ui.ModeIn5->currentText(), ui.ModeIn6->currentText(), ui.ModeIn7->currentText(),
        ui.ModeIn8->currentText(), ui.ModeIn9->currentText()};
}

QStringList phoneTexts(const Ui::TForm1 &ui)
{
    return {ui.MaskEditPhone1->maskedText(), ui.MaskEditPhone2->maskedText(), ui.MaskEditPhone3->maskedText(),
        ui.MaskEditPhone4->maskedText(), ui.MaskEditPhone5->maskedText()};
}

const QList<bool> FixedOnly = {true, false, false, false, false, true, false, false, false, false, true,
    false, false, false, false, false, false, false, false, false};

} // namespace

TEST_F(SettingsBindingTest, FirstStartWithoutFileWarnsAndKeepsTheDesignValues)
{
    QColor colourWhileWarning;
    dialogs.onShow = [&] {
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == "EventLog")
                colourWhileWarning = static_cast<QPlainTextEdit *>(w)->palette().color(QPalette::Text);
    };
    const auto form = start();
    const Ui::TForm1 &ui = *controlsOf(*form);

    const auto warnings = boxes(BoxKind::Warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].text, LoadFailure);
    EXPECT_FALSE(warnings[0].title.isEmpty());
    EXPECT_EQ(colourWhileWarning, QColor(5, 0, 0));
    const QStringList log = logTexts();
    const auto asked = log.indexOf(QStringLiteral("Получение настроек из файла конфигурации"));
    ASSERT_GE(asked, 0);
    EXPECT_EQ(log.value(asked + 1), LoadFailure);

    EXPECT_EQ(form->pos(), QPoint(207, 121));
    EXPECT_EQ(ui.ComboBoxLPT->currentText(), "$278");
    EXPECT_EQ(ui.ComboBoxTimeExit->currentText(), QStringLiteral("0  Сек"));
    EXPECT_EQ(ui.ComboBoxTimeAlarm->currentText(), QStringLiteral("5  Сек"));
    EXPECT_EQ(ui.ComboBoxTimeIn->currentText(), QStringLiteral("5  Сек"));
    EXPECT_EQ(modeTexts(ui), QStringList(8, QStringLiteral("Вход")));
    EXPECT_EQ(ui.MaskEditTestPhone->maskedText(), "(999)123-4567");
    EXPECT_EQ(phoneTexts(ui), QStringList(5, EmptyPhone));
    EXPECT_EQ(checked(ui), FixedOnly);
    EXPECT_TRUE(form->Timer1.isActive());
    EXPECT_EQ(form->SecurityState, stDisarmed);
    EXPECT_FALSE(QFile::exists(IniName)) << "the load never creates the file";
}

TEST_F(SettingsBindingTest, LoadedRecordReachesEveryControl)
{
    writeIni(fullRecord());
    const auto form = start();
    const Ui::TForm1 &ui = *controlsOf(*form);

    EXPECT_TRUE(boxes(BoxKind::Warning).isEmpty());
    EXPECT_FALSE(logTexts().contains(LoadFailure));
    EXPECT_EQ(form->pos(), QPoint(300, 200));
    EXPECT_EQ(ui.ComboBoxLPT->currentText(), "$3BC");
    EXPECT_EQ(ui.ComboBoxTimeExit->currentText(), QStringLiteral("15 Сек"));
    EXPECT_EQ(ui.ComboBoxTimeAlarm->currentText(), QStringLiteral("30 Сек"));
    EXPECT_EQ(ui.ComboBoxTimeIn->currentText(), QStringLiteral("60 Сек"));
    EXPECT_EQ(ui.ComboBoxTimeIn->currentIndex(), 4) << "a stored item is picked in the list";
    EXPECT_EQ(ui.EditLogin->text(), "user01");
    EXPECT_EQ(ui.EditPassword->text(), QStringLiteral("пароль"));
    const QStringList modes = {QStringLiteral("Всегда"), QStringLiteral("Охрана"), QStringLiteral("Снятие"),
        QStringLiteral("Режим"), QStringLiteral("Отключен"), QStringLiteral("Вход"), QStringLiteral("Вход"),
        QStringLiteral("Вход")};
    EXPECT_EQ(modeTexts(ui), modes);
    EXPECT_EQ(ui.MaskEditTestPhone->maskedText(), "(912)555-0101");
    EXPECT_EQ(
        phoneTexts(ui), QStringList({"(903)111-2233", "(4 5)1 3-  67", EmptyPhone, EmptyPhone, EmptyPhone}));
    const QList<bool> sms = {true, true, false, true, false, // 11 stays checked though its byte is 0
        true, false, false, false, true, true, false, true, false, false, // 31 likewise
        true, true, false, false, true};
    EXPECT_EQ(checked(ui), sms);
    EXPECT_FALSE(ui.CheckBox11->isEnabled());
    EXPECT_EQ(form->SecurityState, stDisarmed) << "the stored state is never applied";
}

TEST_F(SettingsBindingTest, SaveButtonWritesBackWhatWasLoaded)
{
    const QByteArray original = fullRecord();
    writeIni(original);
    const auto form = start();
    controlsOf(*form)->BitBtn2->click();

    EXPECT_EQ(logTexts().last(), QStringLiteral("Сохранение настроек по кнопке \"Сохранить настройки\""));
    QByteArray expected = original;
    expected[at::Modes + 5] = 1; // codes 0 and 7 were shown as "Вход"
    expected[at::Modes + 6] = 1;
    expected[at::State] = stDisarmed;
    expected[at::SmsTo + 0] = 1; // phone 1's fixed boxes
    expected[at::SmsTo + 10] = 1;
    expected[at::SmsTo + 3] = 1; // any true byte is written as 1
    expected[at::SmsTo + 19] = 1;
    EXPECT_EQ(ini(), expected) << "Reserved and Pad come back as they were read";
    EXPECT_TRUE(boxes(BoxKind::Error).isEmpty());
}

TEST_F(SettingsBindingTest, CloseWithoutFileStoresThePositionAndZeros)
{
    auto form = start();
    form->move(-20, 1500);
    ASSERT_TRUE(form->close());
    form.reset();

    const QByteArray file = ini();
    ASSERT_EQ(file.size(), at::Size);
    EXPECT_EQ(intAt(file, at::Left), -20);
    EXPECT_EQ(intAt(file, at::Top), 1500);
    EXPECT_EQ(file.mid(8), QByteArray(at::Size - 8, '\0'));

    const qsizetype warningsBefore = boxes(BoxKind::Warning).size();
    form = start();
    const Ui::TForm1 &ui = *controlsOf(*form);
    EXPECT_EQ(boxes(BoxKind::Warning).size(), warningsBefore) << "a record of zeros loads";
    EXPECT_EQ(form->pos(), QPoint(-20, 1500));
    EXPECT_EQ(ui.ComboBoxLPT->currentText(), "");
    EXPECT_EQ(ui.ComboBoxTimeExit->currentText(), "");
    EXPECT_EQ(ui.ComboBoxTimeAlarm->currentText(), "");
    EXPECT_EQ(ui.ComboBoxTimeIn->currentText(), "");
    EXPECT_EQ(ui.EditLogin->text(), "");
    EXPECT_EQ(ui.EditPassword->text(), "");
    EXPECT_EQ(modeTexts(ui), QStringList(8, QStringLiteral("Вход")));
    EXPECT_EQ(ui.MaskEditTestPhone->maskedText(), EmptyPhone);
    EXPECT_EQ(phoneTexts(ui), QStringList(5, EmptyPhone));
    EXPECT_EQ(checked(ui), FixedOnly);
    EXPECT_TRUE(form->Timer1.isActive());
}

TEST_F(SettingsBindingTest, UnsavedChangesAreNotStoredButThePositionIs)
{
    const QByteArray original = fullRecord();
    writeIni(original);
    auto form = start();
    controlsOf(*form)->MaskEditPhone2->setText("(812)000-1111");
    controlsOf(*form)->EditLogin->setText("other");
    form->move(10, 20);
    ASSERT_TRUE(form->close());
    form.reset();

    QByteArray expected = original;
    putInt(expected, at::Left, 10);
    putInt(expected, at::Top, 20);
    expected[at::SmsTo + 3] = 1; // a true byte is written as 1
    expected[at::SmsTo + 19] = 1;
    EXPECT_EQ(ini(), expected);

    form = start();
    EXPECT_EQ(controlsOf(*form)->MaskEditPhone2->maskedText(), "(4 5)1 3-  67");
    EXPECT_EQ(controlsOf(*form)->EditLogin->text(), "user01");
    EXPECT_EQ(form->pos(), QPoint(10, 20));
}

TEST_F(SettingsBindingTest, SaveButtonKeepsTheStartPositionOnlyCloseStoresANewOne)
{
    writeIni(fullRecord());
    auto form = start();
    form->BitBtn2Click();
    form->move(50, 60);
    form->BitBtn2Click();
    EXPECT_EQ(intAt(ini(), at::Left), 300);
    EXPECT_EQ(intAt(ini(), at::Top), 200);
    ASSERT_TRUE(form->close());
    EXPECT_EQ(intAt(ini(), at::Left), 50);
    EXPECT_EQ(intAt(ini(), at::Top), 60);
}

TEST_F(SettingsBindingTest, SaveWhileArmedStoresTheStateAndTheNextStartIsDisarmed)
{
    auto form = start();
    form->SecurityState = stArmed;
    form->BitBtn2Click();
    const QByteArray file = ini();
    EXPECT_EQ(quint8(file[at::State]), stArmed);
    // After a failed load the record holds no position; the button does not take the window's.
    EXPECT_EQ(intAt(file, at::Left), 0);
    EXPECT_EQ(intAt(file, at::Top), 0);
    EXPECT_EQ(file.mid(at::Port, 4), "$278");
    form.reset(); // gone without a close: nothing more written

    form = start();
    EXPECT_EQ(form->SecurityState, stDisarmed);
    EXPECT_EQ(ini(), file);
}

TEST_F(SettingsBindingTest, ModeTextsSaveTheirCodeAndLoadAsTheItem)
{
    struct Case {
        QString typed;
        quint8 code;
        QString shown;
    };
    const Case cases[8] = {
        {QStringLiteral("Отключен"), 6, QStringLiteral("Отключен")},
        {QStringLiteral("Норка"), 3, QStringLiteral("Охрана")}, // the third letter decides
        {QStringLiteral("Вс"), 1, QStringLiteral("Вход")},
        {QStringLiteral("Всегда"), 2, QStringLiteral("Всегда")},
        {QStringLiteral("Снятие"), 4, QStringLiteral("Снятие")},
        {QStringLiteral("Режим"), 5, QStringLiteral("Режим")}, {QString(), 1, QStringLiteral("Вход")},
        {QStringLiteral("ОТКЛЮЧЕН"), 1, QStringLiteral("Вход")}, // case-sensitive
    };
    auto form = start();
    QComboBox *const boxesOfInputs[8] = {controlsOf(*form)->ModeIn2, controlsOf(*form)->ModeIn3,
        controlsOf(*form)->ModeIn4, controlsOf(*form)->ModeIn5, controlsOf(*form)->ModeIn6,
        controlsOf(*form)->ModeIn7, controlsOf(*form)->ModeIn8, controlsOf(*form)->ModeIn9};
    for (int k = 0; k < 8; ++k)
        boxesOfInputs[k]->setEditText(cases[k].typed);
    form->BitBtn2Click();
    const QByteArray file = ini();
    form->close();
    form.reset();

    form = start();
    const QStringList shown = modeTexts(*controlsOf(*form));
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(cases[k].typed.toStdString());
        EXPECT_EQ(quint8(file[at::Modes + k]), cases[k].code);
        EXPECT_EQ(shown[k], cases[k].shown);
    }
}

TEST_F(SettingsBindingTest, DelayTextsSurviveASaveAndALoad)
{
    struct Case {
        QString typed;
        QByteArray stored;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("15 Сек"), "15", QStringLiteral("15 Сек")},
        {QStringLiteral("0  Сек"), "0 ", QStringLiteral("0  Сек")},
        {QStringLiteral("60 Сек"), "60", QStringLiteral("60 Сек")},
        {QStringLiteral("5"), QByteArray("5\0", 2), QStringLiteral("5")},
        {QString(), QByteArray(2, '\0'), QString()},
        {QStringLiteral("Сек"), "\xD1\xE5", QStringLiteral("Се Сек")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto form = start();
        Ui::TForm1 &ui = *controlsOf(*form);
        for (QComboBox *box : {ui.ComboBoxTimeExit, ui.ComboBoxTimeAlarm, ui.ComboBoxTimeIn})
            box->setEditText(c.typed);
        form->BitBtn2Click();
        const QByteArray file = ini();
        EXPECT_EQ(file.mid(at::TimeExit, 2), c.stored);
        EXPECT_EQ(file.mid(at::TimeAlarm, 2), c.stored);
        EXPECT_EQ(file.mid(at::TimeIn, 2), c.stored);
        form->close();
        form.reset();

        form = start();
        EXPECT_EQ(controlsOf(*form)->ComboBoxTimeExit->currentText(), c.shown);
        EXPECT_EQ(controlsOf(*form)->ComboBoxTimeAlarm->currentText(), c.shown);
        EXPECT_EQ(controlsOf(*form)->ComboBoxTimeIn->currentText(), c.shown);
        form->close();
    }
}

TEST_F(SettingsBindingTest, PortTextsSaveFourCharactersAtMost)
{
    struct Case {
        QString typed;
        QByteArray stored;
        QString shown;
    };
    const Case cases[] = {
        {"$378", "$378", "$378"},
        {QString(), QByteArray(4, '\0'), QString()}, // a search that found no port
        {"$3", QByteArray("$3\0\0", 4), "$3"},
        {QStringLiteral("$278 порт"), "$278", "$278"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto form = start();
        controlsOf(*form)->ComboBoxLPT->clear();
        controlsOf(*form)->ComboBoxLPT->setEditText(c.typed);
        form->BitBtn2Click();
        EXPECT_EQ(ini().mid(at::Port, 4), c.stored);
        form->close();
        form.reset();

        form = start();
        EXPECT_EQ(controlsOf(*form)->ComboBoxLPT->currentText(), c.shown);
        form->close();
    }
}

TEST_F(SettingsBindingTest, AccountPhonesAndCheckBoxesAreSavedAsShown)
{
    auto form = start();
    Ui::TForm1 &ui = *controlsOf(*form);
    ui.EditLogin->setText(QStringLiteral("логин-шестнадцать")); // 17: the box keeps 16
    ui.EditPassword->setText(QStringLiteral("секрет"));
    ui.MaskEditTestPhone->setText("9161234567");
    ui.MaskEditPhone3->setText("(800)555-3535");
    ui.CheckBox23->setChecked(true);
    ui.CheckBox45->setChecked(true);
    form->BitBtn2Click();

    const QByteArray file = ini();
    EXPECT_EQ(file.mid(at::Login, 17),
        QByteArray("\x10") + "\xEB\xEE\xE3\xE8\xED-\xF8\xE5\xF1\xF2\xED\xE0\xE4\xF6\xE0\xF2");
    EXPECT_EQ(file.mid(at::Password, 17), QByteArray("\x06\xF1\xE5\xEA\xF0\xE5\xF2") + QByteArray(10, '\0'));
    EXPECT_EQ(file.mid(at::TestPhone, 14), "\x0D(916)123-4567");
    EXPECT_EQ(file.mid(at::Phones + 2 * at::PhoneField, 14), "\x0D(800)555-3535");
    EXPECT_EQ(file.mid(at::Phones + 4 * at::PhoneField, 14), "\x0D" + EmptyPhone.toLatin1());
    EXPECT_EQ(file.mid(at::SmsTo, 20),
        QByteArray("\x01\x00\x00\x00\x00"
                   "\x01\x00\x01\x00\x00"
                   "\x01\x00\x00\x00\x00"
                   "\x00\x00\x00\x00\x01",
            20));
}
