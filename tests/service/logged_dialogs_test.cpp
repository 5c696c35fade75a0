// Message boxes of the service: a log line (which the journal echo takes to
// standard error), and start-up goes on as after OK.
#include "service/logged_dialogs.h"
#include "app/mainform.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

class LoggedBoxes : public WorkDirTest
{
};

TEST_F(LoggedBoxes, TheSettingsWarningBecomesALineAndTheStartGoesOn)
{
    service::LoggedDialogs logged;
    Environment env = environment();
    env.dialogs = &logged;
    bool started = false;
    env.attach = [&started, &logged](TForm1 &form) {
        logged.attach(form.panel());
        QObject::connect(&form.panel(), &AlarmPanel::startedUp, [&] { started = true; });
    };
    ::testing::internal::CaptureStderr();
    TForm1 form(std::move(env));
    const QString errors = QString::fromStdString(::testing::internal::GetCapturedStderr());
    form.Timer1.stop();

    const QString warning
        = QStringLiteral("Ошибка при открытии файла конфигурации, будут использованы настройки по умолчанию");
    const QStringList lines = withoutStamps(logFileLines());
    const qsizetype at = lines.indexOf(warning);
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("Сообщение \"Предупреждение\": ") + warning);
    EXPECT_EQ(errors, QString()) << "the log line is the box's one line";
    EXPECT_TRUE(started);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LoggedBoxes, ALineBreakInTheTextStaysOneLine)
{
    service::LoggedDialogs logged;
    TForm1 form(environment());
    form.Timer1.stop();
    logged.attach(form.panel());
    logged.show(&form, BoxKind::Error, QStringLiteral("Ошибка"), QStringLiteral("первая\nвторая"));
    EXPECT_EQ(withoutStamps(logFileLines()).last(), "Сообщение \"Ошибка\": первая вторая");
    // With no log to take it yet, the box goes to standard error itself.
    service::LoggedDialogs alone;
    ::testing::internal::CaptureStderr();
    alone.show(&form, BoxKind::Error, QStringLiteral("Ошибка"), QStringLiteral("первая\nвторая"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kvelto: Ошибка: первая вторая\n");
}

} // namespace
