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

} // namespace kvelto
