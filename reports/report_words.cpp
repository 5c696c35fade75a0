#include "reports/report_words.h"

#include <QRegularExpression>

namespace kvelto::reports
{

std::optional<QTime> timeOfDay(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QDateTime nextAt(const QDateTime &now, QTime time)
{
    QDateTime at(now.date(), time, now.timeSpec());
    if (at <= now)
        at = QDateTime(now.date().addDays(1), time, now.timeSpec());
    return at;
}

std::optional<QList<int>> phoneRows(const QString &text)
{
    return numberList(text, 5);
}

std::optional<double> figure(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).replace(u',', u'.').toDouble();
}

QString durationWords(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(std::max<qint64>(seconds, 0));
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 мин").arg(minutes);
    return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
}

} // namespace kvelto::reports
