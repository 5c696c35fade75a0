#include "attach_reports.h"

#include "daily_message.h"
#include "mainform.h"
#include "reports_settings.h"
#include "trouble_watch.h"

namespace kvelto::reports
{

void attachReports(TForm1 &form, const KveltoConf &conf, Clock &clock)
{
    const ReportsSettings settings = ReportsSettings::read(conf);
    if (settings.dailyAt)
        new DailyMessage(form, clock, *settings.dailyAt, settings.dailyRows);
    new TroubleWatch(form, clock, settings);
}

} // namespace kvelto::reports
