#include "app/mainform.h"
#include "support/window_access.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QFile>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

class EventLogTest : public WorkDirTest
{
};

QStringList memoLines(TForm1 &form)
{
    return controlsOf(form)->EventLog->toPlainText().split(u'\n');
}

} // namespace

TEST_F(EventLogTest, NewFileHoldsExactlyTheLineInWindows1251WithCrLf)
{
    TForm1 form(environment());
    QFile::remove("Kvelto.log");
    clock.time = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3));

    form.EvLog(QStringLiteral("Запуск программы"), 0);

    const QByteArray expected = toCp1251(QStringLiteral("05.03.2024  07:09:03 - Запуск программы")) + "\r\n";
    EXPECT_EQ(fileBytes("Kvelto.log"), expected);
    // The log names telephone numbers: readable by its owner only, whatever the umask.
    EXPECT_EQ(QFile::permissions("Kvelto.log"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(form.LogStamp, "05.03.2024  07:09:03");
    EXPECT_EQ(memoLines(form).last(), QStringLiteral("05.03.2024  07:09:03 - Запуск программы"));
}

TEST_F(EventLogTest, MemoAndFileCarryTheSameLinesInCallOrder)
{
    TForm1 form(environment());
    clock.time = QDateTime(QDate(2025, 12, 31), QTime(0, 0, 0));
    form.EvLog(QStringLiteral("первая"), 0);
    form.EvLog(QString(), 0);
    form.EvLog(QStringLiteral("третья"), 1);

    const QStringList file = logFileLines();
    const QStringList memo = memoLines(form);
    ASSERT_GE(file.size(), 3);
    EXPECT_EQ(file.mid(file.size() - 3), memo.mid(memo.size() - 3));
    EXPECT_EQ(file.at(file.size() - 3), QStringLiteral("31.12.2025  00:00:00 - первая"));
    EXPECT_EQ(file.at(file.size() - 2), "31.12.2025  00:00:00 - ");
    EXPECT_EQ(form.LogStamp, file.last().left(20));
}

TEST_F(EventLogTest, ASecondRunAppendsBehindTheFirst)
{
    {
        TForm1 first(environment());
        first.close();
    }
    const QStringList firstRun = logFileLines();
    ASSERT_FALSE(firstRun.isEmpty());
    // Without the settings the first close wrote, the second run logs as the first did.
    ASSERT_TRUE(QFile::remove("Kvelto.ini"));
    {
        TForm1 second(environment());
        second.close();
    }
    const QStringList both = logFileLines();
    ASSERT_EQ(both.size(), 2 * firstRun.size());
    EXPECT_EQ(both.mid(0, firstRun.size()), firstRun);
}

TEST_F(EventLogTest, ColourRecoloursTheWholeMemo)
{
    TForm1 form(environment());
    form.EvLog("a", 0);
    const QColor black = controlsOf(form)->EventLog->palette().color(QPalette::Text);
    EXPECT_EQ(black, QColor(0, 0, 0));
    form.EvLog("b", 5);
    EXPECT_EQ(controlsOf(form)->EventLog->palette().color(QPalette::Text), QColor(5, 0, 0));
    form.EvLog("c", 0x00123456);
    EXPECT_EQ(controlsOf(form)->EventLog->palette().color(QPalette::Text), QColor(0x56, 0x34, 0x12));
}

TEST_F(EventLogTest, UnwritableFileIsToldOnceAndWritingResumes)
{
    TForm1 form(environment());
    ASSERT_TRUE(QFile::remove("Kvelto.log"));
    ASSERT_TRUE(QDir().mkdir("Kvelto.log")); // a folder of that name: no one can write it

    const int before = memoLines(form).size();
    form.EvLog(QStringLiteral("раз"), 0);
    form.EvLog(QStringLiteral("два"), 0);
    QStringList memo = memoLines(form);
    ASSERT_EQ(memo.size(), before + 3); // two lines and one notice
    EXPECT_TRUE(memo.at(before).endsWith(QStringLiteral(" - раз")));
    EXPECT_TRUE(
        memo.at(before + 1).contains(QStringLiteral("Не удаётся записать в файл журнала Kvelto.log")));
    EXPECT_TRUE(memo.at(before + 1).contains("Is a directory"));
    EXPECT_TRUE(memo.at(before + 2).endsWith(QStringLiteral(" - два")));
    EXPECT_TRUE(form.LogStamp == memo.at(before + 2).left(20));

    ASSERT_TRUE(QDir().rmdir("Kvelto.log"));
    form.EvLog(QStringLiteral("три"), 0);
    const QStringList file = withoutStamps(logFileLines());
    ASSERT_EQ(file.size(), 2);
    EXPECT_EQ(file.at(0), QStringLiteral("три"));
    EXPECT_EQ(
        file.at(1), QStringLiteral("Запись в файл журнала Kvelto.log возобновлена, не записано строк: 2"));
}

TEST_F(EventLogTest, TheMemoKeepsTheLatestLinesAndTheFileKeepsEveryLine)
{
    TForm1 form(environment());
    QFile::remove("Kvelto.log");
    const int total = TForm1::EventLogMemoLines + 25;
    for (int i = 1; i <= total; ++i)
        form.EvLog(QStringLiteral("строка %1").arg(i), 0);

    const QStringList memo = memoLines(form);
    ASSERT_EQ(memo.size(), TForm1::EventLogMemoLines);
    EXPECT_EQ(memo.first(), QStringLiteral("05.03.2024  07:09:03 - строка 26"));
    EXPECT_EQ(memo.last(), QStringLiteral("05.03.2024  07:09:03 - строка %1").arg(total));
    const QStringList file = withoutStamps(logFileLines());
    ASSERT_EQ(file.size(), total);
    EXPECT_EQ(file.first(), QStringLiteral("строка 1"));
    EXPECT_EQ(file.last(), QStringLiteral("строка %1").arg(total));
}
