#pragma once
// The outbox's keys in Kvelto.conf, group [outbox].

#include "conf/kvelto_conf.h"

#include <chrono>

namespace kvelto::outbox
{

struct OutboxSettings {
    // backoff_limit: the longest wait between tries, in seconds.
    std::chrono::seconds backoffLimit{600};
    // give_up_hours: a message queued longer ago is given up.
    std::chrono::seconds giveUpAge{std::chrono::hours(24)};

    static OutboxSettings read(const KveltoConf &conf);
};

} // namespace kvelto::outbox
