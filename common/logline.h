#pragma once
// Form of an event-log line: "dd.mm.yyyy  hh:mm:ss - text".

#include <QDateTime>
#include <QString>

namespace kvelto
{

// A number with a leading "0" below 10, plain decimal otherwise.
QString IntToStrZ(quint16 n);

// The 20-character stamp that heads a log line and every SMS text.
QString logStamp(const QDateTime &when);

// The stamp, " - " and the text, unchanged.
QString logLine(const QString &stamp, const QString &text);

// Text from outside as part of one log line: its line breaks and other
// control characters become spaces, so it can neither split the log into
// lines without a stamp nor pass lines of its own off as events.
QString asOneLine(QString text);

// The longest text of one event-log line, in characters.
inline constexpr qsizetype LongestLogText = 4096;

// A text as the event log takes it, whoever made it: on one line (see
// asOneLine), and no longer than LongestLogText, ending in
// "… [строка обрезана]" where it was cut. A text from outside (a settings
// value, a damaged file, a gateway's page) can make neither a line of
// megabytes nor a line of its own.
QString boundedLogText(QString text);

} // namespace kvelto
