// The event log: one stamped line to the memo and to "Kvelto.log".
#include "app/mainform.h"

#include "app/form_panel.h"

#include "common/codepage.h"
#include "app/logfile.h"
#include "common/logline.h"
#include "ui_mainform.h"

namespace
{

const QString LogFileName = QStringLiteral("Kvelto.log");

QColor colourFromValue(quint32 value) // the toolkit's 0x00BBGGRR
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace

QString TForm1::IntToStrZ(quint16 n)
{
    return kvelto::IntToStrZ(n);
}

void TForm1::EvLog(const QString &text, quint32 colour)
{
    // "Выход из программы" ends the run's log; whatever still stirs while
    // the program goes away is not part of it.
    if (exitLogged_)
        return;
    LogStamp = kvelto::logStamp(now());
    const QString line = kvelto::logLine(LogStamp, kvelto::boundedLogText(text));

    setLogColour(colourFromValue(colour));
    ui->EventLog->appendPlainText(line);

    writeLogFile(line);
    emit panel_->eventLogged(line, colour);
}

void TForm1::setLogColour(const QColor &colour)
{
    // The colour is the whole memo's. A new palette restyles and repaints all
    // of it, so none is made while the memo has this colour already.
    const QPalette &current = ui->EventLog->palette();
    bool has = true;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        has = has && current.isBrushSet(group, QPalette::Text)
            && current.color(group, QPalette::Text) == colour;
    if (has)
        return;
    QPalette palette = current;
    palette.setColor(QPalette::Text, colour);
    ui->EventLog->setPalette(palette);
}

void TForm1::writeLogFile(const QString &line)
{
    QString reason;
    if (kvelto::appendLine(LogFileName, kvelto::toCp1251(line), &reason)) {
        if (logLinesLost_ > 0) {
            const QString notice = kvelto::logLine(LogStamp,
                QStringLiteral("Запись в файл журнала %1 возобновлена, не записано строк: %2")
                    .arg(LogFileName)
                    .arg(logLinesLost_));
            logLinesLost_ = 0;
            ui->EventLog->appendPlainText(notice);
            kvelto::appendLine(LogFileName, kvelto::toCp1251(notice), &reason);
        }
        return;
    }
    // The trouble is told once, at the first line lost.
    if (logLinesLost_++ == 0)
        ui->EventLog->appendPlainText(kvelto::logLine(
            LogStamp, QStringLiteral("Не удаётся записать в файл журнала %1: %2").arg(LogFileName, reason)));
}
