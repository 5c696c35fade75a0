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
    return "state=" + QByteArray::number(record.state) + "\nguard=" + (record.guarded ? "on" : "off") + "\n";
}

std::optional<GuardRecord> parseGuardRecord(const QByteArray &bytes)
{
    for (quint8 state = stDisarmed; state <= stAlwaysAlarm; ++state)
        for (const bool guarded : {false, true})
            // Only what a run can leave: never disarmed and guarded, say.
            if (guardedAfter(guarded, state) == guarded && bytes == formatGuardRecord({state, guarded}))
                return GuardRecord{state, guarded};
    return std::nullopt;
}

} // namespace kvelto::service
