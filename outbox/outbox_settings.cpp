#include "outbox/outbox_settings.h"

namespace kvelto::outbox
{

OutboxSettings OutboxSettings::read(const KveltoConf &conf)
{
    OutboxSettings settings;
    settings.backoffLimit = std::chrono::seconds(
        conf.integer(QStringLiteral("outbox/backoff_limit"), int(settings.backoffLimit.count()), 1, 86400));
    const int hours = conf.integer(QStringLiteral("outbox/give_up_hours"), 24, 1, 24 * 30);
    settings.giveUpAge = std::chrono::hours(hours);
    return settings;
}

} // namespace kvelto::outbox
