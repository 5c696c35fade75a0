#include "panel/sms_queue.h"

#include "core/rules.h"

namespace kvelto
{

void MemorySmsQueue::add(const QueuedSms &sms, bool)
{
    queue_.push_back(sms);
    emit backlogChanged();
}

QueuedSms MemorySmsQueue::take()
{
    QueuedSms next = queue_.front();
    queue_.pop_front();
    inFlight_ = true;
    return next;
}

void MemorySmsQueue::ended(const ExchangeEnd &)
{
    inFlight_ = false;
    emit backlogChanged();
}

QStringList MemorySmsQueue::closingLines()
{
    // Messages still waiting for the gateway end with the program; the log
    // keeps what was not told to whom.
    QStringList lines;
    for (const QueuedSms &unsent : queue_)
        lines << QStringLiteral("Не отправлено: ") + telephoneDigits(unsent.phoneText) + QStringLiteral("  ")
                + unsent.msg;
    queue_.clear();
    emit backlogChanged();
    return lines;
}

} // namespace kvelto
