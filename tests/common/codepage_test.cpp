#include "common/codepage.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace kvelto;

TEST(CodePage, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = fromCp1251(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toCp1251(text), all);
}

TEST(CodePage, CyrillicIsOneBytePerLetter)
{
    EXPECT_EQ(toCp1251(QStringLiteral("Вход 1")), QByteArray::fromHex("c2f5eee42031"));
    EXPECT_EQ(toCp1251(QStringLiteral("Ёё№")), QByteArray::fromHex("a8b8b9"));
    EXPECT_EQ(fromCp1251(QByteArray::fromHex("cef2eaebfef7e5ed")), QStringLiteral("Отключен"));
}

TEST(CodePage, CharacterOutsideTheCodePageBecomesOneByte)
{
    const QByteArray bytes = toCp1251(QStringLiteral("a€中b"));
    EXPECT_EQ(bytes.size(), 4); // '€' is 0x88 in 1251; the ideograph has no byte
    EXPECT_EQ(bytes.at(0), 'a');
    EXPECT_EQ(uchar(bytes.at(1)), 0x88);
    EXPECT_EQ(bytes.at(2), '?');
    EXPECT_EQ(bytes.at(3), 'b');
    EXPECT_EQ(toCp1251(QStringLiteral("\x1a😀")), QByteArray("\x1a?"));
}
