#include "core/rules.h"

#include "lptio/lpt_defs.h"

#include <QRegularExpression>
#include <QStringList>

namespace kvelto
{

TInputMode ModeFromText(const QString &text)
{
    if (text.size() < 3)
        return imEntry;
    // Each of these letters is one byte of code page 1251 (0xEA, 0xE5, 0xE6,
    // 0xF0, 0xFF), so comparing the character is comparing that byte.
    switch (text.at(2).unicode()) {
    case u'к': return imDisabled;
    case u'е': return imAlways;
    case u'ж': return imMode;
    case u'р': return imArm;
    case u'я': return imDisarm;
    default: return imEntry;
    }
}

QString ModeText(int code)
{
    switch (code) {
    case imAlways: return QStringLiteral("Всегда");
    case imArm: return QStringLiteral("Охрана");
    case imDisarm: return QStringLiteral("Снятие");
    case imMode: return QStringLiteral("Режим");
    case imDisabled: return QStringLiteral("Отключен");
    default: return QStringLiteral("Вход");
    }
}

int DelayTicksFromText(const QString &text)
{
    if (text.isEmpty())
        return 0;
    switch (text.at(0).unicode()) {
    case u'5': return 50;
    case u'1': return 150;
    case u'3': return 300;
    case u'6': return 600;
    default: return 0;
    }
}

QString countdownText(qint32 ticks)
{
    return QString::number(ticks / 10 + 1);
}

std::uint8_t ControlByte(bool greenOn, bool redOn, bool sirenOn)
{
    std::uint8_t value = CONTROL_ALL_OFF;
    if (greenOn)
        value &= ~CONTROL_GREEN;
    if (redOn)
        value &= ~CONTROL_RED;
    if (sirenOn)
        value &= ~CONTROL_SIREN;
    return value;
}

QString stateWords(quint8 state)
{
    switch (state) {
    case stDisarmed: return QStringLiteral("Без охраны");
    case stExitDelay: return QStringLiteral("На охрану");
    case stArmed: return QStringLiteral("Охрана");
    case stEntryDelay: return QStringLiteral("Сработка");
    case stAlarm:
    case stAlwaysAlarm: return QStringLiteral("Тревога");
    default: return {};
    }
}

QString telephoneDigits(const QString &phoneText)
{
    constexpr qint64 lowest = 9000000000;
    constexpr qint64 highest = 9999999999;
    qint64 value = 0;
    for (const QChar c : phoneText) {
        if (c < u'0' || c > u'9')
            continue;
        // Past the highest it can only grow; stopping here keeps a long
        // text from overflowing.
        if (value > highest)
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < lowest || value > highest)
        value = 0;
    return QString::number(value);
}

std::optional<QList<int>> numberList(const QString &text, int most)
{
    QList<int> numbers;
    for (const QString &item : text.split(u',')) {
        bool ok = false;
        const int number = item.trimmed().toInt(&ok);
        if (!ok || number < 1 || number > most)
            return std::nullopt;
        if (!numbers.contains(number))
            numbers << number;
    }
    return numbers;
}

QString inputNumbers(quint8 inputs)
{
    QStringList numbers;
    for (int i = 0; i < 8; ++i)
        if ((inputs >> i) & 1)
            numbers << QString::number(i + 1);
    return numbers.join(QStringLiteral(", "));
}

QString leadingFigure(const QString &answer)
{
    static const QRegularExpression form(QStringLiteral("^\\d+(?:[.,]\\d+)?"));
    return form.match(answer).captured(0);
}

std::uint8_t portFromText(const QString &text)
{
    if (text == QLatin1String(PortTexts[0]))
        return lptio::PORT_LPT1;
    if (text == QLatin1String(PortTexts[1]))
        return lptio::PORT_LPT2;
    return lptio::PORT_LPT3;
}

QString portText(std::uint8_t port)
{
    switch (port) {
    case lptio::PORT_LPT1: return QLatin1String(PortTexts[0]);
    case lptio::PORT_LPT2: return QLatin1String(PortTexts[1]);
    default: return QLatin1String(PortTexts[2]);
    }
}

} // namespace kvelto
