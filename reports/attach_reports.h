#pragma once
// The daily message and the trouble reports as the program wires them: from
// Environment::attach.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "conf/kvelto_conf.h"

namespace kvelto::reports
{

// Both live as long as the panel.
void attachReports(AlarmPanel &panel, const KveltoConf &conf, Clock &clock);

} // namespace kvelto::reports
