#pragma once
// The pure pieces of the daily message and the trouble reports: times of
// day, durations and balance figures as the settings and the log have them.

#include "core/rules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>

namespace kvelto::reports
{

// "HH:MM" (hours 0..23, one or two digits); nothing for any other text.
std::optional<QTime> timeOfDay(const QString &text);

// The first moment after now at that time of day.
QDateTime nextAt(const QDateTime &now, QTime time);

// Telephone rows 1..5 from "1, 3"; nothing when an item is not one of them
// or the list is empty. Each row once, in the order given.
std::optional<QList<int>> phoneRows(const QString &text);

// A decimal figure, "50" or "12.5" or "12,5"; nothing for any other text.
std::optional<double> figure(const QString &text);

// "40 с", "25 мин", "3 ч 5 мин".
QString durationWords(qint64 seconds);

} // namespace kvelto::reports
