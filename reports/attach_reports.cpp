#include "reports/attach_reports.h"

#include "reports/daily_message.h"
#include "reports/reports_settings.h"
#include "reports/trouble_watch.h"

namespace kvelto::reports
{

AttachedReports attachReports(AlarmPanel &panel, const KveltoConf &conf, Clock &clock)
{
    const ReportsSettings settings = ReportsSettings::read(conf);
    if (settings.dailyAt)
        new DailyMessage(panel, clock, *settings.dailyAt, settings.dailyRows);
    return {settings.refused, new TroubleWatch(panel, clock, settings)};
}

} // namespace kvelto::reports
