#pragma once
// What "Kvelto.state" holds: the last SecurityState, whether the premises
// were guarded then, and whether they were guarded home (some loops left
// out) rather than away. Guarded means armed by the user and not disarmed since:
// arming starts it, only a disarm ends it, and the entry delay and the alarms
// keep what the state before them had. So a fire alarm raised while disarmed
// is not guarded, and a restart after it does not arm the premises.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kvelto::service
{

inline constexpr char STATE_FILE_NAME[] = "Kvelto.state";

struct GuardRecord {
    quint8 state = 0; // a TSecurityState code
    bool guarded = false;
    bool home = false; // only while guarded
    bool operator==(const GuardRecord &) const = default;
};

// Whether the premises are guarded after a change to `to`, given whether they
// were before it.
bool guardedAfter(bool guardedBefore, quint8 to);

// Two lines of text: "state=N" and "guard=on" or "guard=off"; guarded home,
// a third, "mode=home". (A record of two lines is guarded away, as every
// record was before the home mode.)
QByteArray formatGuardRecord(const GuardRecord &record);
// Nothing unless the bytes are exactly what formatGuardRecord makes of some
// state from stDisarmed to stAlwaysAlarm.
std::optional<GuardRecord> parseGuardRecord(const QByteArray &bytes);

} // namespace kvelto::service
