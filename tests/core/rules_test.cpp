#include "core/rules.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace kvelto;

TEST(Rules, ModeFromTheThirdCharacter)
{
    const std::pair<QString, TInputMode> cases[] = {
        {QStringLiteral("Вход"), imEntry},
        {QStringLiteral("Всегда"), imAlways},
        {QStringLiteral("Охрана"), imArm},
        {QStringLiteral("Снятие"), imDisarm},
        {QStringLiteral("Режим"), imMode},
        {QStringLiteral("Отключен"), imDisabled},
        {QStringLiteral("Взвод"), imEntry},
        {QStringLiteral("аарбвг"), imArm}, // only the third letter counts
        {QStringLiteral("Ох"), imEntry}, // too short
        {QString(), imEntry},
        {QStringLiteral("ОХРАНА"), imEntry}, // case-sensitive
        {QStringLiteral("xxк"), imDisabled},
    };
    for (const auto &[text, mode] : cases)
        EXPECT_EQ(ModeFromText(text), mode) << text.toStdString();
}

TEST(Rules, ModeTextForStoredCodes)
{
    EXPECT_EQ(ModeText(0), QStringLiteral("Вход"));
    EXPECT_EQ(ModeText(1), QStringLiteral("Вход"));
    EXPECT_EQ(ModeText(2), QStringLiteral("Всегда"));
    EXPECT_EQ(ModeText(6), QStringLiteral("Отключен"));
    EXPECT_EQ(ModeText(7), QStringLiteral("Вход"));
    for (int code = 1; code <= 6; ++code)
        EXPECT_EQ(ModeFromText(ModeText(code)), code);
}

TEST(Rules, DelayTicksByFirstCharacter)
{
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("0  Сек"), 0},
        {QStringLiteral("5  Сек"), 50},
        {QStringLiteral("15 Сек"), 150},
        {QStringLiteral("30 Сек"), 300},
        {QStringLiteral("60 Сек"), 600},
        {QString(), 0},
        {QStringLiteral("5"), 50},
        {QStringLiteral("9 Сек"), 0},
        {QStringLiteral(" 5"), 0},
    };
    for (const auto &[text, ticks] : cases)
        EXPECT_EQ(DelayTicksFromText(text), ticks) << text.toStdString();
}

TEST(Rules, ControlByteFromOutputs)
{
    EXPECT_EQ(ControlByte(false, false, false), 0x2B);
    EXPECT_EQ(ControlByte(true, false, false), 0x2A);
    EXPECT_EQ(ControlByte(false, true, false), 0x29);
    EXPECT_EQ(ControlByte(false, false, true), 0x23);
    EXPECT_EQ(ControlByte(false, true, true), 0x21);
}
