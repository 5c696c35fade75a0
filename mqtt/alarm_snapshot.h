#pragma once
// What the broker is told of the controller, as last seen on the seam.

#include "core/rules.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace kvelto::mqtt
{

struct AlarmSnapshot {
    quint8 state = stDisarmed; // kvelto::TSecurityState
    QString stateWords; // the state indicator's caption for it
    bool armedHome = false; // the arming under way or in force leaves loops out
    // Until the controller's first tick has read the lines, nothing is known
    // of the inputs: none is told, lest a loop resting open be told closed.
    bool inputsRead = false;
    quint8 lines = 0; // bit i: input i+1 reads open
    quint8 latches = 0; // bit i: input i+1 latched
    std::array<quint8, 8> modes{imEntry, imEntry, imEntry, imEntry, imEntry, imEntry, imEntry, imEntry};
    bool siren = false;
    bool red = false;
    bool green = false;
    QString countdown;
    QString lastAlarmInputs; // as "Вход1 Вход3 "
    QString balance;
    // The troubles: a port access failing; the gateway in an outage as the
    // trouble reports count one (none before the first exchange has ended).
    bool portFailing = false;
    std::optional<bool> gatewayFailing;
    // An arming held by open loops has been reported and is not yet over.
    bool armingHeld = false;
    // The messages the gateway has not yet answered, and when the oldest of
    // them was queued (null while none waits or the queue keeps no times).
    int outboxWaiting = 0;
    QDateTime outboxOldest;

    bool lineOpen(int input) const { return (lines >> input) & 1; } // input 0..7
    bool latched(int input) const { return (latches >> input) & 1; }
};

} // namespace kvelto::mqtt
