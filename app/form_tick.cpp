// The 100 ms tick.
#include "mainform.h"

#include "ui_mainform.h"

#include <QLocale>

namespace {

QString dateTimeCaption(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    // The long time format without its time-zone name.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    return QStringLiteral("Дата ") + locale.toString(when.date(), QLocale::ShortFormat)
        + QStringLiteral("   Время ") + locale.toString(when.time(), timeFormat.trimmed());
}

} // namespace

void TForm1::Timer1Timer()
{
    if (!Lpt)
        return; // closed: no tick may reach the port any more
    if (++TickPhase > 9)
        TickPhase = 0;

    const QString caption = dateTimeCaption(now());
    if (caption != ui->LabelDT->text())
        ui->LabelDT->setText(caption);
}
