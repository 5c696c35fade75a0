#include "app/settings_binding.h"

#include "common/codepage.h"
#include "app/control_groups.h"
#include "core/rules.h"
#include "ui_mainform.h"

#include <algorithm>

namespace kvelto
{

namespace L = settings_layout;

namespace
{

// A text ends at its first 0 byte: one that runs on over zeros (a length
// byte larger than what was written) would put characters into the box that
// nobody can see, and fill it so that it takes no typing.
QString fromRecord(const std::string &text)
{
    return fromCp1251(text.data(), qsizetype(std::min(text.find('\0'), text.size())));
}

// One byte stands for each character, so cutting the bytes cuts the text.
std::string toRecord(const QString &text, std::size_t limit)
{
    const QByteArray bytes = toCp1251(text);
    return std::string(bytes.constData(), std::min<std::size_t>(limit, std::size_t(bytes.size())));
}

// The two characters, then " Сек" unless a 0 byte ended them early.
QString delayText(const std::string &chars)
{
    QString text = fromRecord(chars);
    if (chars.size() == L::DELAY_CHARS)
        text += QStringLiteral(" Сек");
    return text;
}

// The list item when the text is one, so the open list marks it.
void setBoxText(QComboBox *box, const QString &text)
{
    box->setCurrentIndex(box->findText(text));
    box->setEditText(text);
}

// Phone 1 always gets the arming, disarming and alarm messages: those
// boxes stay checked and are neither read back nor taken from the window.
constexpr bool fixedSmsBox(std::size_t event, std::size_t phone)
{
    return phone == 0 && event < 3;
}

} // namespace

void settingsToControls(const TSettingsRecord &record, Ui::TForm1 &ui, QWidget &window)
{
    window.move(record.FormLeft, record.FormTop);
    setBoxText(ui.ComboBoxLPT, fromRecord(record.LptPort));
    setBoxText(ui.ComboBoxTimeExit, delayText(record.TimeExit));
    setBoxText(ui.ComboBoxTimeAlarm, delayText(record.TimeAlarm));
    setBoxText(ui.ComboBoxTimeIn, delayText(record.TimeIn));
    ui.EditLogin->setText(fromRecord(record.Login));
    ui.EditPassword->setText(fromRecord(record.Password));
    const auto modes = modeBoxes(ui);
    for (std::size_t k = 0; k < L::INPUTS; ++k)
        setBoxText(modes[k], ModeText(record.InpMode[k]));
    ui.MaskEditTestPhone->setMaskedText(fromRecord(record.TestPhone));
    const auto phones = phoneBoxes(ui);
    for (std::size_t n = 0; n < L::PHONES; ++n)
        phones[n]->setMaskedText(fromRecord(record.Phone[n]));
    const auto sms = smsBoxes(ui);
    for (std::size_t e = 0; e < L::EVENTS; ++e)
        for (std::size_t n = 0; n < L::PHONES; ++n)
            if (!fixedSmsBox(e, n))
                sms[e][n]->setChecked(record.SmsTo[e][n]);
}

void controlsToSettings(const Ui::TForm1 &ui, quint8 securityState, TSettingsRecord &record)
{
    record.LptPort = toRecord(ui.ComboBoxLPT->currentText(), L::PORT_CHARS);
    record.TimeExit = toRecord(ui.ComboBoxTimeExit->currentText(), L::DELAY_CHARS);
    record.TimeAlarm = toRecord(ui.ComboBoxTimeAlarm->currentText(), L::DELAY_CHARS);
    record.TimeIn = toRecord(ui.ComboBoxTimeIn->currentText(), L::DELAY_CHARS);
    record.Login = toRecord(ui.EditLogin->text(), L::ACCOUNT_CAPACITY);
    record.Password = toRecord(ui.EditPassword->text(), L::ACCOUNT_CAPACITY);
    const auto modes = modeBoxes(ui);
    for (std::size_t k = 0; k < L::INPUTS; ++k)
        record.InpMode[k] = ModeFromText(modes[k]->currentText());
    record.SavedState = securityState;
    record.TestPhone = toRecord(ui.MaskEditTestPhone->maskedText(), L::PHONE_CAPACITY);
    const auto phones = phoneBoxes(ui);
    for (std::size_t n = 0; n < L::PHONES; ++n)
        record.Phone[n] = toRecord(phones[n]->maskedText(), L::PHONE_CAPACITY);
    const auto sms = smsBoxes(ui);
    for (std::size_t e = 0; e < L::EVENTS; ++e)
        for (std::size_t n = 0; n < L::PHONES; ++n)
            record.SmsTo[e][n] = fixedSmsBox(e, n) || sms[e][n]->isChecked();
}

} // namespace kvelto
