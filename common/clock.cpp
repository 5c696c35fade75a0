#include "common/clock.h"

#include <ctime>

namespace kvelto
{

QDateTime LocalTime::at(qint64 msSinceEpoch)
{
    const qint64 minute = msSinceEpoch >= 0 ? msSinceEpoch / 60000 : (msSinceEpoch + 1) / 60000 - 1;
    if (!known_ || minute != offsetMinute_) {
        // The C library's own answer for the instant: unlike a local date and
        // time, it is never ambiguous in the hour that repeats in autumn.
        ::tzset();
        const std::time_t seconds = std::time_t(minute * 60);
        std::tm local = {};
        offsetSeconds_ = ::localtime_r(&seconds, &local) ? int(local.tm_gmtoff) : 0;
        offsetMinute_ = minute;
        known_ = true;
    }
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::OffsetFromUTC, offsetSeconds_);
}

QDateTime SystemClock::now() const
{
    return local_.at(QDateTime::currentMSecsSinceEpoch());
}

qint64 SystemClock::msecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace kvelto
