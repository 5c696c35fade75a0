#include "service/logged_dialogs.h"

#include <cstdio>

namespace kvelto::service
{

void LoggedDialogs::show(QWidget *, BoxKind, const QString &title, const QString &text)
{
    // A box's text may have line breaks; a log line and a journal line may not.
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The log line reaches the journal as every line of a service does.
    if (panel_) {
        panel_->log(QStringLiteral("Сообщение \"%1\": %2").arg(title.trimmed(), oneLine), 0);
        return;
    }
    std::fprintf(
        stderr, "kvelto: %s: %s\n", title.trimmed().toUtf8().constData(), oneLine.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace kvelto::service
