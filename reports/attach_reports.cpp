#include "attach_reports.h"

#include "daily_message.h"
#include "reports_settings.h"
#include "trouble_watch.h"

namespace kvelto::reports
{

void attachReports(AlarmPanel &panel, const KveltoConf &conf, Clock &clock)
{
    const ReportsSettings settings = ReportsSettings::read(conf);
    if (settings.dailyAt)
        new DailyMessage(panel, clock, *settings.dailyAt, settings.dailyRows);
    new TroubleWatch(panel, clock, settings);
}

} // namespace kvelto::reports
