#pragma once
// The keys of the daily message and the trouble reports in Kvelto.conf,
// groups [daily] and [trouble]. A value that cannot be read is refused (one
// line in the conf's problems) and its default used.

#include "conf/kvelto_conf.h"

#include <QList>
#include <QTime>

#include <optional>

namespace kvelto::reports
{

struct ReportsSettings {
    // daily/time, "HH:MM": when the daily message goes; off when empty.
    std::optional<QTime> dailyAt{};
    // daily/phones: the telephone rows 1..5 it goes to.
    QList<int> dailyRows{1};
    // trouble/gateway_down_minutes: how long the gateway may fail before it
    // is a trouble.
    int gatewayDownMinutes = 15;
    // trouble/balance_below: a balance answer starting with a smaller figure
    // is a trouble; off when empty.
    std::optional<double> balanceBelow{};

    static ReportsSettings read(const KveltoConf &conf);
};

} // namespace kvelto::reports
