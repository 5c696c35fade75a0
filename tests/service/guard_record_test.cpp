// The record of the guard: which changes guard the premises, and which bytes
// are a record at all.
#include "service/guard_record.h"
#include "core/rules.h"

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::service;

namespace
{

TEST(GuardRecord, ArmingGuardsADisarmEndsItTheAlarmsKeepWhatWasBefore)
{
    struct Case {
        bool before;
        quint8 to;
        bool after;
    };
    const Case cases[] = {
        {false, stDisarmed, false},
        {true, stDisarmed, false},
        {false, stExitDelay, true},
        {false, stArmed, true},
        {true, stEntryDelay, true},
        {true, stAlarm, true},
        // An "always" loop while disarmed: the premises were never guarded,
        // and the alarm a second loop raises on it is no guard either.
        {false, stAlwaysAlarm, false},
        {false, stAlarm, false},
        // ... but while arming they were.
        {true, stAlwaysAlarm, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(guardedAfter(c.before, c.to), c.after) << int(c.before) << "->" << int(c.to);
}

TEST(GuardRecord, EveryRecordARunCanLeaveReadsBack)
{
    for (quint8 state = stDisarmed; state <= stAlwaysAlarm; ++state)
        for (const bool before : {false, true})
            for (const bool home : {false, true}) {
                const bool guarded = guardedAfter(before, state);
                const GuardRecord record{state, guarded, home && guarded};
                EXPECT_EQ(parseGuardRecord(formatGuardRecord(record)), record) << int(state);
            }
    EXPECT_EQ(formatGuardRecord({stAlarm, true}), "state=5\nguard=on\n");
    EXPECT_EQ(formatGuardRecord({stArmed, true, true}), "state=3\nguard=on\nmode=home\n");
    // Home means nothing unguarded: such a record is the plain one.
    EXPECT_EQ(formatGuardRecord({stDisarmed, false, true}), "state=1\nguard=off\n");
    // A record of before the home mode reads as it did: guarded away.
    EXPECT_EQ(parseGuardRecord("state=3\nguard=on\n"), (GuardRecord{stArmed, true, false}));
}

TEST(GuardRecord, AnythingElseIsNoRecord)
{
    const QByteArray cases[] = {
        "",
        "state=3\n",
        "state=3\nguard=on",
        "state=3\nguard=on\n\n",
        "state=3\nguard=on\nmode=away\n",
        "state=3\nguard=on\nmode=home",
        "state=1\nguard=off\nmode=home\n",
        "state=3\nmode=home\nguard=on\n",
        "state=3\r\nguard=on\r\n",
        "state=0\nguard=off\n",
        "state=7\nguard=on\n",
        "state=03\nguard=on\n",
        "state=3\nguard=yes\n",
        "guard=on\nstate=3\n",
        // What no run leaves: disarmed yet guarded, armed yet not.
        "state=1\nguard=on\n",
        "state=3\nguard=off\n",
        QByteArray("state=3\0guard=on\n", 17),
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(parseGuardRecord(bytes)) << bytes.toStdString();
}

} // namespace
