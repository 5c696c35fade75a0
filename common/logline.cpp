#include "common/logline.h"

namespace kvelto
{

QString IntToStrZ(quint16 n)
{
    return n <= 9 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

QString logStamp(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return IntToStrZ(quint16(d.day())) + u'.' + IntToStrZ(quint16(d.month())) + u'.'
        + IntToStrZ(quint16(d.year())) + QStringLiteral("  ") + IntToStrZ(quint16(t.hour())) + u':'
        + IntToStrZ(quint16(t.minute())) + u':' + IntToStrZ(quint16(t.second()));
}

QString logLine(const QString &stamp, const QString &text)
{
    return stamp + QStringLiteral(" - ") + text;
}

QString asOneLine(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text;
}

QString boundedLogText(QString text)
{
    if (text.size() > LongestLogText) {
        const QString mark = QStringLiteral("… [строка обрезана]");
        qsizetype keep = LongestLogText - mark.size();
        // Never half a character.
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text.truncate(keep);
        text += mark;
    }
    return asOneLine(std::move(text));
}

} // namespace kvelto
