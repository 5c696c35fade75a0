#include "rules.h"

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

std::uint8_t ControlByte(bool greenOn, bool redOn, bool sirenOn)
{
    std::uint8_t value = 0x2B;
    if (greenOn)
        value &= ~0x01;
    if (redOn)
        value &= ~0x02;
    if (sirenOn)
        value &= ~0x08;
    return value;
}

} // namespace kvelto
