#include "common/logline.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace kvelto;

struct StampCase {
    QDateTime when;
    const char *stamp;
};

TEST(LogLine, StampHasTwentyCharactersAndLeadingZeros)
{
    const StampCase cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3)), "05.03.2024  07:09:03"},
        {QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0)), "15.12.2026  00:00:00"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)), "31.12.2025  23:59:59"},
        {QDateTime(QDate(2030, 10, 10), QTime(10, 10, 10)), "10.10.2030  10:10:10"},
    };
    for (const auto &c : cases) {
        const QString stamp = logStamp(c.when);
        EXPECT_EQ(stamp, QString::fromLatin1(c.stamp));
        EXPECT_EQ(stamp.size(), 20);
    }
}

TEST(LogLine, IntToStrZ)
{
    EXPECT_EQ(IntToStrZ(0), "00");
    EXPECT_EQ(IntToStrZ(7), "07");
    EXPECT_EQ(IntToStrZ(10), "10");
    EXPECT_EQ(IntToStrZ(2026), "2026");
    EXPECT_EQ(IntToStrZ(65535), "65535");
}

TEST(LogLine, TextIsAppendedUnchangedAfterTheSeparator)
{
    const QString stamp = "05.03.2024  07:09:03";
    EXPECT_EQ(logLine(stamp, QStringLiteral("Запуск программы")),
        QStringLiteral("05.03.2024  07:09:03 - Запуск программы"));
    EXPECT_EQ(logLine(stamp, QString()), "05.03.2024  07:09:03 - ");
    EXPECT_EQ(logLine(stamp, " a\tb "), "05.03.2024  07:09:03 -  a\tb ");
}

TEST(LogLine, OutsideTextBecomesOneLine)
{
    const struct {
        const char *text;
        const char *line;
    } cases[] = {
        {"100.00", "100.00"},
        {"ERROR\r\n05.03.2024  07:09:03 - Снятие с охраны", "ERROR  05.03.2024  07:09:03 - Снятие с охраны"},
        {"a\tb\x01"
         "c",
            "a b c"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(asOneLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.line)) << c.text;
}

TEST(LogLine, EveryTextIsBoundedAndOnOneLine)
{
    const QString mark = QStringLiteral("… [строка обрезана]");
    const QString atLimit(LongestLogText, u'x');
    const QString beyond
        = QString(LongestLogText - mark.size() - 1, u'x') + QString::fromUtf8("😀") + QString(100, u'y');
    const struct {
        const char *name;
        QString text;
        QString bounded;
    } cases[] = {
        {"short", QStringLiteral("Запуск программы"), QStringLiteral("Запуск программы")},
        {"at the limit", atLimit, atLimit},
        {"a megabyte", QString(1024 * 1024, u'9'), QString(LongestLogText - mark.size(), u'9') + mark},
        // Never half of a character made of two.
        {"cut before a pair", beyond, QString(LongestLogText - mark.size() - 1, u'x') + mark},
        {"line breaks", QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
    };
    for (const auto &c : cases) {
        const QString bounded = boundedLogText(c.text);
        EXPECT_TRUE(bounded == c.bounded) << c.name;
        EXPECT_LE(bounded.size(), LongestLogText) << c.name;
    }
}
