#pragma once
// The daily message and the trouble reports as the program wires them: from
// Environment::attach.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "conf/kvelto_conf.h"

namespace kvelto::reports
{

class TroubleWatch;

struct AttachedReports {
    // The values of Kvelto.conf refused, one log line each.
    QStringList refused;
    // A child of the panel.
    TroubleWatch *troubles = nullptr;
};

// Both live as long as the panel.
AttachedReports attachReports(AlarmPanel &panel, const KveltoConf &conf, Clock &clock);

} // namespace kvelto::reports
