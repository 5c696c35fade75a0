#include "service/guard_record.h"

#include "core/rules.h"

namespace kvelto::service
{

bool guardedAfter(bool guardedBefore, quint8 to)
{
    switch (to) {
    case stDisarmed: return false;
    case stExitDelay:
    case stArmed: return true;
    default: return guardedBefore;
    }
}

QByteArray formatGuardRecord(const GuardRecord &record)
{
    QByteArray bytes
        = "state=" + QByteArray::number(record.state) + "\nguard=" + (record.guarded ? "on" : "off") + "\n";
    if (record.guarded && record.home)
        bytes += "mode=home\n";
    return bytes;
}

std::optional<GuardRecord> parseGuardRecord(const QByteArray &bytes)
{
    for (quint8 state = stDisarmed; state <= stAlwaysAlarm; ++state)
        for (const bool guarded : {false, true})
            for (const bool home : {false, true}) {
                const GuardRecord record{state, guarded, home && guarded};
                // Only what a run can leave: never disarmed and guarded, say.
                if (guardedAfter(guarded, state) == guarded && bytes == formatGuardRecord(record))
                    return record;
            }
    return std::nullopt;
}

} // namespace kvelto::service
