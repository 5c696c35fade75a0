#pragma once
// When the outbox stops trying a message.

#include "outbox/outbox_file.h"

#include <chrono>

namespace kvelto::outbox
{

enum class GiveUp {
    No,
    TooOld, // queued longer ago than the give-up age
    BadNumber, // an exchange failed for a number the window would send as "0"
};

// For a message before a try (failed false) or after an exchange of it
// without answer (failed true). A message whose queue time lies ahead (the
// clock was put back) is not too old.
GiveUp giveUp(const StoredSms &sms, const QDateTime &now, std::chrono::seconds maxAge, bool failed);

} // namespace kvelto::outbox
