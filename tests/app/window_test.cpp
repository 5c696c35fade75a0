// The window's design: every control the controller reads and paints is
// there under its name, with its design caption, items and state.
#include "app/mainform.h"
#include "support/window_access.h"
#include "app/shape.h"
#include "app/maskedit.h"
#include "support/form_fixture.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QTabBar>
#include <QTest>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

class WindowTest : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        form = std::make_unique<TForm1>(environment());
    }
    template <typename T> T *find(const char *name)
    {
        T *w = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList items(const char *name)
    {
        QStringList list;
        if (auto *box = find<QComboBox>(name))
            for (int i = 0; i < box->count(); ++i)
                list << box->itemText(i);
        return list;
    }
    std::unique_ptr<TForm1> form;
};

const QStringList Delays = {QStringLiteral("0  Сек"), QStringLiteral("5  Сек"), QStringLiteral("15 Сек"),
    QStringLiteral("30 Сек"), QStringLiteral("60 Сек")};

} // namespace

TEST_F(WindowTest, CaptionSizeAndPages)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ольтрен"));
    // The design's size, or more where the captions need it.
    EXPECT_EQ(form->size(), QSize(536, 537).expandedTo(form->minimumSizeHint()));
    auto *pages = find<QTabWidget>("Main");
    ASSERT_NE(pages, nullptr);
    form->show();
    // The design's page control at least, across the window under the status strip.
    EXPECT_GE(pages->width(), 505);
    EXPECT_GE(pages->height(), 305);
    EXPECT_GE(pages->width(), form->width() - 2 * 8);
    ASSERT_EQ(pages->count(), 4);
    const char *names[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"};
    const QStringList titles = {QStringLiteral("Входы"), QStringLiteral("Таймеры и события"),
        QStringLiteral("СМСки"), QStringLiteral("Шлюз/порты")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
        EXPECT_EQ(pages->tabText(i), titles[i]);
        EXPECT_EQ(pages->isTabVisible(i), i != 1);
        EXPECT_EQ(pages->isTabEnabled(i), i != 1);
    }
    EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet4");
}

TEST_F(WindowTest, TextsOfLabelsButtonsAndGroups)
{
    const std::pair<const char *, QString> labels[] = {
        {"LabelProgMode", QStringLiteral("Без охраны")},
        {"LabelBalans", "?"},
        {"LabelCD", ""},
        {"LabelDT", QStringLiteral("Дата                    Время")},
        {"Label13", QStringLiteral("Постановка")},
        {"Label14", QStringLiteral("Снятие")},
        {"Label15", QStringLiteral("Тревога")},
        {"Label16", QStringLiteral("Тревога \"Всегда\"")},
        {"Label24", QStringLiteral("LPT порт ")},
        {"Label21", QStringLiteral("Задержка на выход")},
        {"Label22", QStringLiteral("Время сирены")},
        {"Label23", QStringLiteral("Задержка на вход")},
        {"Label18", QStringLiteral("Логин")},
        {"Label19", QStringLiteral("Пароль")},
        {"Label9", QStringLiteral("Для регистрации нового пользователя нужно перейти по этой ссылке")},
        {"Label25", QStringLiteral("Номер телефона для проверки")},
        {"Label26", QStringLiteral("Текст сообщения")},
    };
    for (const auto &[name, text] : labels) {
        if (auto *label = find<QLabel>(name)) {
            EXPECT_EQ(label->text(), text) << name;
        }
    }
    for (int i = 1; i <= 8; ++i) {
        const QByteArray name = "Label" + QByteArray::number(i);
        if (auto *label = find<QLabel>(name.constData())) {
            EXPECT_EQ(label->text(), QStringLiteral("Вход %1").arg(i));
        }
    }
    EXPECT_EQ(find<QPushButton>("BitBtn2")->text(), QStringLiteral("Сохранить изменения"));
    EXPECT_EQ(find<QPushButton>("BitBtn1")->text(), QStringLiteral("Отправить сообщение"));
    EXPECT_EQ(find<QPushButton>("Button1")->text(), QStringLiteral("Поиск"));
    const std::pair<const char *, QString> groups[] = {
        {"GroupBox4", QStringLiteral("Баланс")},
        {"GroupBox3", QStringLiteral("СМС Шлюз")},
        {"GroupBox5", QStringLiteral("Проверка отправки СМС ")},
        {"GroupBox6", QStringLiteral("Постановка на охрану")},
        {"GroupBox7", QStringLiteral("Тревога")},
        {"GroupBox8", QStringLiteral("Снятие с охраны")},
    };
    for (const auto &[name, title] : groups)
        EXPECT_EQ(find<QGroupBox>(name)->title(), title) << name;
}

TEST_F(WindowTest, ComboBoxesWithTheirItemsAndTexts)
{
    const QStringList modes = {QStringLiteral("Вход"), QStringLiteral("Всегда"), QStringLiteral("Охрана"),
        QStringLiteral("Снятие"), QStringLiteral("Режим"), QStringLiteral("Отключен")};
    for (int pin = 2; pin <= 9; ++pin) {
        const QByteArray name = "ModeIn" + QByteArray::number(pin);
        EXPECT_EQ(items(name.constData()), modes);
        EXPECT_EQ(find<QComboBox>(name.constData())->currentText(), QStringLiteral("Вход"));
        EXPECT_TRUE(find<QComboBox>(name.constData())->isEditable());
    }
    EXPECT_EQ(items("ComboBoxLPT"), QStringList({"$3BC", "$378", "$278"}));
    EXPECT_EQ(find<QComboBox>("ComboBoxLPT")->currentText(), "$278");
    const std::pair<const char *, QString> delays[] = {
        {"ComboBoxTimeExit", QStringLiteral("0  Сек")},
        {"ComboBoxTimeAlarm", QStringLiteral("5  Сек")},
        {"ComboBoxTimeIn", QStringLiteral("5  Сек")},
    };
    for (const auto &[name, text] : delays) {
        EXPECT_EQ(items(name), Delays) << name;
        EXPECT_EQ(find<QComboBox>(name)->currentText(), text) << name;
        EXPECT_TRUE(find<QComboBox>(name)->isEditable()) << name;
    }
    // The hidden page: ten times of day every five minutes plus an empty item.
    const char *timeBoxes[] = {"Timer01Time", "ComboBox1", "ComboBox9"};
    for (const char *name : timeBoxes) {
        const QStringList times = items(name);
        ASSERT_EQ(times.size(), 289) << name;
        EXPECT_EQ(times.at(1), "0:05");
        EXPECT_EQ(times.at(287), "23:55");
        EXPECT_EQ(times.at(288), "");
        EXPECT_EQ(find<QComboBox>(name)->currentText(), "0:00");
    }
    EXPECT_EQ(items("ComboBox19").size(), 11);
    EXPECT_EQ(find<QComboBox>("ComboBox10")->currentText(), QStringLiteral("Поставить на охрану"));
    EXPECT_EQ(items("ComboBox29").size(), 5);
    EXPECT_EQ(find<QComboBox>("ComboBox24")->currentText(), QStringLiteral("Ничего"));
}

TEST_F(WindowTest, RecipientGridAndTelephoneBoxes)
{
    for (int column = 1; column <= 4; ++column)
        for (int row = 1; row <= 5; ++row) {
            const QByteArray name = "CheckBox" + QByteArray::number(column * 10 + row);
            auto *box = find<QCheckBox>(name.constData());
            ASSERT_NE(box, nullptr);
            const bool fixed = row == 1 && column <= 3;
            EXPECT_EQ(box->isChecked(), fixed) << name.constData();
            EXPECT_EQ(box->isEnabled(), !fixed) << name.constData();
        }
    for (int n = 1; n <= 5; ++n) {
        const QByteArray name = "MaskEditPhone" + QByteArray::number(n);
        auto *phone = find<TMaskEdit>(name.constData());
        ASSERT_NE(phone, nullptr);
        EXPECT_EQ(phone->maskedText(), "(   )   -    ");
    }
    auto *test = find<TMaskEdit>("MaskEditTestPhone");
    EXPECT_EQ(test->maskedText(), "(999)123-4567");
    test->setText("(912)345-6789");
    EXPECT_EQ(test->maskedText(), "(912)345-6789");
    test->setText("(   )   -    ");
    EXPECT_EQ(test->maskedText(), "(   )   -    ");
    EXPECT_EQ(find<QLineEdit>("EditTestText")->text(), QStringLiteral("Проверка отправки СМС сообщений"));
    EXPECT_EQ(find<QLineEdit>("EditLogin")->maxLength(), 16);
    EXPECT_EQ(find<QLineEdit>("EditPassword")->maxLength(), 16);
    EXPECT_EQ(find<QLineEdit>("EditPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(WindowTest, IndicatorsAndMemos)
{
    form->show();
    auto *state = find<TShape>("ShapeProgMode");
    EXPECT_EQ(state->size(), QSize(73, 25));
    EXPECT_EQ(state->brushColor(), QColor(0, 255, 0));
    EXPECT_EQ(find<QLabel>("LabelCD")->geometry(), state->geometry());
    // Two rows of eight, 16 pixels apart, the raw line under the evaluated
    // one, right of the balance and left of the lamp bars.
    const QRect first = find<TShape>("Inp2")->geometry();
    EXPECT_GT(first.left(), find<QGroupBox>("GroupBox4")->geometry().right());
    for (int pin = 2; pin <= 9; ++pin) {
        auto *evaluated = find<TShape>(("Inp" + QByteArray::number(pin)).constData());
        auto *raw = find<TShape>(("ShapeInp" + QByteArray::number(pin)).constData());
        EXPECT_EQ(evaluated->geometry(), QRect(first.left() + 16 * (pin - 2), first.top(), 9, 9));
        EXPECT_EQ(raw->geometry(), QRect(first.left() + 16 * (pin - 2), first.top() + 16, 9, 9));
        EXPECT_EQ(evaluated->brushColor(), QColor(Qt::white));
    }
    EXPECT_LT(find<TShape>("Inp9")->geometry().right(), find<TShape>("ShapeSirena")->geometry().left());
    for (const char *bar : {"ShapeSirena", "ShapeRed", "ShapeGreen"})
        EXPECT_EQ(find<TShape>(bar)->size(), QSize(9, 25)) << bar;
    EXPECT_EQ(find<TShape>("ShapeSirena")->brushColor(), QColor(128, 0, 128));
    EXPECT_EQ(find<TShape>("ShapeRed")->brushColor(), QColor(128, 0, 0));
    EXPECT_EQ(find<TShape>("ShapeGreen")->brushColor(), QColor(0, 128, 0));

    auto *log = find<QPlainTextEdit>("EventLog");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_GE(log->height(), 111);
    auto *help = find<QPlainTextEdit>("Memo1");
    EXPECT_TRUE(help->isReadOnly());
    const QStringList lines = help->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 18);
    EXPECT_EQ(lines.first(), QStringLiteral("На этой закладке необходимо задать функции для входов "));
    EXPECT_EQ(lines.at(7), QStringLiteral("т.д."));
    EXPECT_EQ(lines.at(16), QStringLiteral("систему в режим «Охрана» и при его замыкании в режим «Без "));
    EXPECT_EQ(lines.last(), QStringLiteral("охраны»."));
}

namespace
{

// Typing as the keyboard does, letter by letter, Cyrillic included.
void typeInto(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Whether the text fits the width, with the style's margins for a button.
bool fits(const QWidget *widget, const QString &text, int margins = 0)
{
    return widget->fontMetrics().horizontalAdvance(text) + margins <= widget->width();
}

} // namespace

TEST_F(WindowTest, TypedTextsStayAsTypedAndTheListsStayTheDesigns)
{
    form->show();
    const struct {
        const char *box;
        QString typed;
    } cases[] = {
        {"ModeIn5", QStringLiteral("ВСЕГДА")},
        {"ModeIn6", QStringLiteral("охрана")},
        {"ModeIn7", QStringLiteral("Всегда")},
        {"ModeIn8", QStringLiteral("Дверь")},
        {"ComboBoxLPT", QStringLiteral("$3bc")},
        {"ComboBoxTimeExit", QStringLiteral("15 сек")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        auto *box = find<QComboBox>(c.box);
        ASSERT_NE(box, nullptr);
        const QStringList before = items(c.box);
        box->setFocus();
        box->lineEdit()->selectAll();
        typeInto(box->lineEdit(), c.typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        controlsOf(*form)->EditLogin->setFocus(); // and leaving the box
        EXPECT_EQ(box->currentText(), c.typed);
        EXPECT_EQ(items(c.box), before);
    }
    // Read by their letters, as typed: the third letter of "ВСЕГДА" is no
    // "е", so that input is a door loop; "$3bc" is not "$3BC".
    EXPECT_EQ(ModeFromText(find<QComboBox>("ModeIn5")->currentText()), imEntry);
    EXPECT_EQ(ModeFromText(find<QComboBox>("ModeIn7")->currentText()), imAlways);
    EXPECT_EQ(form->SelectedPort(), lptio::PORT_LPT3);
    EXPECT_EQ(DelayTicksFromText(find<QComboBox>("ComboBoxTimeExit")->currentText()), 150);
}

namespace
{

// The captions of the window (labels, buttons, group titles, tabs) that are
// not wholly visible, the window shown; empty when none is cut.
QStringList clippedCaptions(TForm1 &form)
{
    form.show();
    form.Timer1Timer(); // the date and time
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("Main"));
    const int buttonMargins = 2 * form.style()->pixelMetric(QStyle::PM_ButtonMargin);
    QStringList clipped;
    const auto check = [&](QWidget *area) {
        for (QWidget *w : area->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(&form))
                continue;
            const QRect inParent = w->geometry();
            const bool inside = !w->parentWidget() || w->parentWidget()->rect().contains(inParent);
            if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
                const bool whole = label->wordWrap()
                    ? label->heightForWidth(label->width()) <= label->height()
                    : label->sizeHint().width() <= label->width()
                        && label->sizeHint().height() <= label->height();
                if (!whole || !inside)
                    clipped << label->objectName() + u' ' + label->text();
            } else if (auto *button = qobject_cast<QAbstractButton *>(w);
                       button && !button->text().isEmpty()) {
                if (!fits(button, button->text(), buttonMargins) || !inside)
                    clipped << button->objectName() + u' ' + button->text();
            } else if (auto *group = qobject_cast<QGroupBox *>(w); group && !group->title().isEmpty()) {
                if (!fits(group, group->title(), 16) || !inside)
                    clipped << group->objectName() + u' ' + group->title();
            }
        }
    };
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i))
            continue;
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        check(pages->widget(i));
        const QRect tab = pages->tabBar()->tabRect(i);
        if (pages->fontMetrics().horizontalAdvance(pages->tabText(i)) > tab.width())
            clipped << pages->tabText(i);
    }
    check(&form);
    // The state's caption in every state.
    auto *state = form.findChild<QLabel *>(QStringLiteral("LabelProgMode"));
    for (const char *caption : {"Без охраны", "На охрану", "Охрана", "Сработка", "Тревога"}) {
        state->setText(QString::fromUtf8(caption));
        if (state->sizeHint().width() > state->width())
            clipped << QString::fromUtf8(caption);
    }
    return clipped;
}

} // namespace

// Also run under Xvfb at QT_SCALE_FACTOR=1.5 (the CTest test app_window_scaled).
TEST_F(WindowTest, EveryCaptionIsWhollyVisible)
{
    const QStringList clipped = clippedCaptions(*form);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString()
                                   << "\nfont: " << QFontInfo(form->font()).family().toStdString();
    // At scale 1 it fits a 1366 × 768 screen, a panel and a title bar included.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        EXPECT_LE(form->minimumSizeHint().width(), 1366);
        EXPECT_LE(form->minimumSizeHint().height(), 768 - 80);
    }
}

TEST_F(WindowTest, WithALargerSystemFontEveryCaptionStaysWhole)
{
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSizeF(before.pointSizeF() * 1.6);
    QApplication::setFont(larger);
    {
        TForm1 window(environment());
        window.Timer1.stop();
        const QStringList clipped = clippedCaptions(window);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
        window.close();
    }
    QApplication::setFont(before);
}

TEST_F(WindowTest, TheEventLogTakesTheRoomTheWindowGainsAndTheWindowCannotShrinkBelowItsCaptions)
{
    form->show();
    QApplication::processEvents();
    auto *log = find<QPlainTextEdit>("EventLog");
    auto *pages = find<QTabWidget>("Main");
    const QSize logBefore = log->size();
    const int pagesHeight = pages->height();
    form->resize(form->size() + QSize(300, 200));
    QApplication::processEvents();
    EXPECT_EQ(log->height(), logBefore.height() + 200);
    EXPECT_EQ(log->width(), logBefore.width() + 300);
    EXPECT_EQ(pages->height(), pagesHeight);
    form->resize(100, 100);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), form->minimumSize().expandedTo(form->minimumSizeHint()));
    EXPECT_TRUE(clippedCaptions(*form).isEmpty()) << clippedCaptions(*form).join(u'\n').toStdString();
}

TEST_F(WindowTest, TelephoneBoxesShowEmptyDigitsAsUnderscores)
{
    for (const char *name : {"MaskEditPhone1", "MaskEditPhone5", "MaskEditTestPhone"}) {
        auto *phone = find<TMaskEdit>(name);
        phone->setMaskedText(QStringLiteral("(91 )345-6 89"));
        EXPECT_EQ(phone->displayText(), QStringLiteral("(91_)345-6_89")) << name;
        EXPECT_EQ(phone->maskedText(), QStringLiteral("(91 )345-6 89")) << name;
        phone->setText(QString());
        EXPECT_EQ(phone->displayText(), QStringLiteral("(___)___-____")) << name;
        EXPECT_EQ(phone->maskedText(), QStringLiteral("(   )   -    ")) << name;
    }
}

TEST_F(WindowTest, TheDateIsWrittenTheRussianWayUnderTheCLocale)
{
    const QLocale previous;
    const struct {
        const char *name;
        QLocale locale;
        QString caption;
    } cases[] = {
        {"C", QLocale::c(), QStringLiteral("Дата 05.03.2024   Время 07:09:03")},
        {"Russian", QLocale(QLocale::Russian, QLocale::Russia),
            QStringLiteral("Дата 05.03.2024   Время 07:09:03")},
        {"German stays German", QLocale(QLocale::German, QLocale::Germany),
            QStringLiteral("Дата 05.03.24   Время 07:09:03")},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(c.locale);
        TForm1 window(environment());
        window.Timer1.stop();
        window.Timer1Timer();
        EXPECT_EQ(controlsOf(window)->LabelDT->text(), c.caption) << c.name;
    }
    QLocale::setDefault(previous);
}

TEST_F(WindowTest, TheDateLooksAsItWouldWithItsTextShaped)
{
    // The date is written without shaping, every second; its pixels are the
    // ones the shaped text has.
    QLabel *const date = find<QLabel>("LabelDT");
    ASSERT_NE(date, nullptr);
    ASSERT_TRUE(date->font().styleStrategy() & QFont::PreferNoShaping);
    QFont shaped = date->font();
    shaped.setStyleStrategy(QFont::PreferDefault);
    for (const QString &caption :
        {QStringLiteral("Дата 05.03.2024   Время 07:09:03"), QStringLiteral("Дата 31.12.27   Время 23:59:58"),
            QStringLiteral("Дата                    Время")}) {
        date->setText(caption);
        const QImage unshaped = date->grab().toImage();
        QLabel same(caption);
        same.setFont(shaped);
        same.setAutoFillBackground(date->autoFillBackground());
        same.resize(date->size());
        EXPECT_EQ(same.grab().toImage(), unshaped) << caption.toStdString();
    }
}
