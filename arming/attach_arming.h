#pragma once
// Arming beyond the window's click as the program wires it: from
// Environment::attach.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "conf/kvelto_conf.h"

namespace kvelto::arming
{

class HeldArmingWatch;

struct AttachedArming {
    // The values of Kvelto.conf refused, one log line each.
    QStringList refused;
    // A child of the panel.
    HeldArmingWatch *heldArming = nullptr;
};

// Sets the panel's home bypass, and once start-up has loaded the inputs'
// modes, tells which inputs of it are guarded all the same (a "Всегда"
// loop, an arming or disarming input: armed home never leaves them out);
// watches for an arming held by open loops.
AttachedArming attachArming(AlarmPanel &panel, const KveltoConf &conf, Clock &clock);

} // namespace kvelto::arming
