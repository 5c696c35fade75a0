#pragma once
// Arming beyond the window's click as the program wires it: from
// Environment::attach.

#include "panel/alarm_panel.h"

#include "conf/kvelto_conf.h"

namespace kvelto::arming
{

// Sets the panel's home bypass, and once start-up has loaded the inputs'
// modes, tells which inputs of it are guarded all the same (a "Всегда"
// loop, an arming or disarming input: armed home never leaves them out).
// Returns the values of Kvelto.conf refused, one log line each.
QStringList attachArming(AlarmPanel &panel, const KveltoConf &conf);

} // namespace kvelto::arming
