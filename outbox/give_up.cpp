#include "outbox/give_up.h"

#include "core/rules.h"

namespace kvelto::outbox
{

GiveUp giveUp(const StoredSms &sms, const QDateTime &now, std::chrono::seconds maxAge, bool failed)
{
    // Sent as "70", it can only fail again or reach nobody.
    if (failed && telephoneDigits(sms.phoneText) == QLatin1String("0"))
        return GiveUp::BadNumber;
    if (sms.queued.secsTo(now) > maxAge.count())
        return GiveUp::TooOld;
    return GiveUp::No;
}

} // namespace kvelto::outbox
