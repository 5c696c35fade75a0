#pragma once
// How much an event-log line matters to the journal: the syslog priority
// of a service's line on standard error ("<3>" … "<6>").

#include <QString>

namespace kvelto::service
{

inline constexpr int JournalAlarm = 3; // an alarm: a loop tripped, the siren
inline constexpr int JournalTrouble = 4; // a trouble or a failure
inline constexpr int JournalArming = 5; // arming and disarming
inline constexpr int JournalInfo = 6; // everything else

// The priority of an event-log line's text (without its stamp).
int journalPriority(const QString &text);

} // namespace kvelto::service
