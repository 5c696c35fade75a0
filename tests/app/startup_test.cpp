#include "app/mainform.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

using namespace kvelto;
using namespace kvelto::testing;

namespace
{
class StartupTest : public WorkDirTest
{
};
} // namespace

TEST_F(StartupTest, StartAndCloseWriteTheirLinesInOrder)
{
    {
        TForm1 form(environment());
        EXPECT_TRUE(form.Timer1.isActive());
        EXPECT_EQ(form.Timer1.interval(), 100);
        EXPECT_EQ(form.SecurityState, stDisarmed);
        EXPECT_FALSE(form.terminatedAtStart());
        EXPECT_TRUE(form.close());
        EXPECT_FALSE(form.Timer1.isActive());
    }
    const QStringList lines = withoutStamps(logFileLines());
    const QStringList expectedStart = {
        QStringLiteral("Запуск программы"),
        QStringLiteral("Создание объекта Lpt"),
        QStringLiteral("Создан объект Lpt"),
        QStringLiteral("Получение настроек из файла конфигурации"),
    };
    ASSERT_GE(lines.size(), expectedStart.size() + 2);
    EXPECT_EQ(lines.mid(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(lines.contains(QStringLiteral("Включен режим входа в регистре данных")));
    EXPECT_LT(lines.indexOf(QStringLiteral("Включен режим входа в регистре данных")),
        lines.indexOf(QStringLiteral("Начало соединения с сервером")));
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("Сохранение настроек при выходе из программы"));
    EXPECT_EQ(lines.last(), QStringLiteral("Выход из программы"));
}

TEST_F(StartupTest, ClosingTwiceRunsTheCloseSequenceOnce)
{
    TForm1 form(environment());
    form.close();
    form.close();
    const QStringList lines = withoutStamps(logFileLines());
    EXPECT_EQ(lines.count(QStringLiteral("Выход из программы")), 1);
}
