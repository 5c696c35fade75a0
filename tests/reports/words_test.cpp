// The pure pieces of the reports: times of day, telephone rows, figures,
// durations, and how the settings read them.
#include "reports/report_words.h"
#include "reports/reports_settings.h"
#include "support/conf_file.h"
#include "support/qt_print.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::reports;

namespace
{

TEST(ReportWords, TimeOfDay)
{
    const std::pair<const char *, std::optional<QTime>> cases[] = {
        {"09:30", QTime(9, 30)},
        {"9:30", QTime(9, 30)},
        {" 23:59 ", QTime(23, 59)},
        {"00:00", QTime(0, 0)},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12:5", std::nullopt},
        {"1230", std::nullopt},
        {"12:30:00", std::nullopt},
        {"noon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, time] : cases)
        EXPECT_EQ(timeOfDay(QString::fromLatin1(text)), time) << text;
}

TEST(ReportWords, NextAtIsAlwaysAheadOfNow)
{
    const QDateTime morning(QDate(2024, 3, 5), QTime(7, 9, 3));
    EXPECT_EQ(nextAt(morning, QTime(7, 10)), QDateTime(QDate(2024, 3, 5), QTime(7, 10)));
    EXPECT_EQ(nextAt(morning, QTime(7, 9)), QDateTime(QDate(2024, 3, 6), QTime(7, 9)));
    EXPECT_EQ(nextAt(QDateTime(QDate(2024, 3, 5), QTime(7, 9)), QTime(7, 9)),
        QDateTime(QDate(2024, 3, 6), QTime(7, 9)));
    EXPECT_EQ(nextAt(QDateTime(QDate(2024, 12, 31), QTime(23, 0)), QTime(6, 0)),
        QDateTime(QDate(2025, 1, 1), QTime(6, 0)));
}

TEST(ReportWords, PhoneRows)
{
    const std::pair<const char *, std::optional<QList<int>>> cases[] = {
        {"1", QList<int>{1}},
        {"1, 3,5", QList<int>{1, 3, 5}},
        {"2,2,1", QList<int>{2, 1}},
        {"0", std::nullopt},
        {"6", std::nullopt},
        {"1,,2", std::nullopt},
        {"one", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, rows] : cases)
        EXPECT_EQ(phoneRows(QString::fromLatin1(text)), rows) << text;
}

TEST(ReportWords, FiguresAndTheFigureABalanceAnswerStartsWith)
{
    EXPECT_EQ(figure("50"), 50.0);
    EXPECT_EQ(figure(" 12.5 "), 12.5);
    EXPECT_EQ(figure("12,5"), 12.5);
    EXPECT_EQ(figure("-3"), std::nullopt);
    EXPECT_EQ(figure("12.5 руб"), std::nullopt);
    EXPECT_EQ(figure(""), std::nullopt);

    EXPECT_EQ(leadingFigure("12.30"), "12.30");
    EXPECT_EQ(leadingFigure("12,30 руб."), "12,30");
    EXPECT_EQ(leadingFigure("100"), "100");
    EXPECT_EQ(leadingFigure("7."), "7");
    EXPECT_EQ(leadingFigure("ERROR = 3"), "");
    EXPECT_EQ(leadingFigure("?"), "");
    EXPECT_EQ(leadingFigure(""), "");
}

TEST(ReportWords, Durations)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 с"},
        {59, "59 с"},
        {60, "1 мин"},
        {3599, "59 мин"},
        {3600, "1 ч 0 мин"},
        {2 * 3600 + 5 * 60 + 59, "2 ч 5 мин"},
        {30 * 3600, "30 ч 0 мин"},
        {-5, "0 с"},
    };
    for (const auto &[seconds, words] : cases)
        EXPECT_EQ(durationWords(seconds), QString::fromUtf8(words)) << seconds;
}

TEST(ReportsSettings, DefaultsGivenValuesAndRefusals)
{
    QTemporaryDir dir;
    const ReportsSettings defaults = ReportsSettings::read(KveltoConf::load(dir.path()));
    EXPECT_EQ(defaults.dailyAt, std::nullopt);
    EXPECT_EQ(defaults.dailyRows, QList<int>{1});
    EXPECT_EQ(defaults.gatewayDownMinutes, 15);
    EXPECT_EQ(defaults.balanceBelow, std::nullopt);

    const auto read = [&](const QByteArray &text, QStringList *problems = nullptr) {
        EXPECT_TRUE(kvelto::test::writeKveltoConf(dir.path(), text));
        const KveltoConf conf = KveltoConf::load(dir.path());
        const ReportsSettings settings = ReportsSettings::read(conf);
        if (problems)
            *problems = conf.problems();
        return settings;
    };
    QStringList problems;
    const ReportsSettings given = read("[daily]\ntime = 08:15\nphones = 2, 4\n"
                                       "[trouble]\ngateway_down_minutes = 2\nbalance_below = 50.5\n",
        &problems);
    EXPECT_EQ(given.dailyAt, QTime(8, 15));
    EXPECT_EQ(given.dailyRows, (QList<int>{2, 4}));
    EXPECT_EQ(given.gatewayDownMinutes, 2);
    EXPECT_EQ(given.balanceBelow, 50.5);
    EXPECT_TRUE(problems.isEmpty());

    const ReportsSettings off = read("[daily]\ntime =\n[trouble]\nbalance_below =\n", &problems);
    EXPECT_EQ(off.dailyAt, std::nullopt);
    EXPECT_EQ(off.balanceBelow, std::nullopt);
    EXPECT_TRUE(problems.isEmpty());

    const ReportsSettings refused = read("[daily]\ntime = 25:00\nphones = 7\n"
                                         "[trouble]\ngateway_down_minutes = 0\nbalance_below = low\n",
        &problems);
    EXPECT_EQ(refused.dailyAt, std::nullopt);
    EXPECT_EQ(refused.dailyRows, QList<int>{1});
    EXPECT_EQ(refused.gatewayDownMinutes, 15);
    EXPECT_EQ(refused.balanceBelow, std::nullopt);
    EXPECT_EQ(problems,
        (QStringList{"Kvelto.conf: неверное значение ключа daily/time: \"25:00\", используется выключено",
            "Kvelto.conf: неверное значение ключа daily/phones: \"7\", используется 1",
            "Kvelto.conf: неверное значение ключа trouble/gateway_down_minutes: \"0\", используется 15",
            "Kvelto.conf: неверное значение ключа trouble/balance_below: \"low\", используется выключено"}));
}

} // namespace
