#pragma once
// The keys of arming in Kvelto.conf: [arm_home] bypass, the inputs armed
// home leaves out, and [arming] report_held_after, when an arming held by
// open loops is told. A value that cannot be read is refused (one line in
// refused) and its default used.

#include "conf/kvelto_conf.h"

#include <QStringList>

namespace kvelto::arming
{

struct ArmingSettings {
    // arm_home/bypass, "5, 6": bit i for input i+1; 0 (armed home not
    // offered) when empty or refused.
    quint8 homeBypass = 0;
    // arming/report_held_after: seconds by which open loops may put the
    // exit delay off before it is told; 0 never.
    int reportHeldAfter = 60;
    // The values of Kvelto.conf refused while reading, one log line each.
    QStringList refused{};

    static ArmingSettings read(const KveltoConf &conf);
};

// The inputs of a home bypass ("5, 6") as bits; nothing unless every item
// is an input 1..8.
std::optional<quint8> inputBits(const QString &text);

} // namespace kvelto::arming
