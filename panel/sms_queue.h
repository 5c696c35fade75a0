#pragma once
// Where SendSMS leaves its messages until the gateway takes them, one at a
// time. The window keeps them in memory; a feature may put a queue of its own
// in place before start-up (the outbox keeps them on disk and decides when
// each may go).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

namespace kvelto
{

// How the exchange of a message ended.
struct ExchangeEnd {
    bool answered = false;
    // No answer came within the exchange's time-out after the gateway had
    // the request: it may have sent the message all the same.
    bool overdue = false;
    int timeoutSeconds = 0; // that time-out
};

struct QueuedSms {
    QString phoneText; // the telephone field's text, as SendSMS got it
    QString msg;
};

// What a person is told of a queue: the messages the gateway has not yet
// answered (the one on its way included), and when the oldest of them was
// queued; null when none waits or the queue keeps no times.
struct SmsBacklog {
    int unsent = 0;
    QDateTime oldest;
    bool operator==(const SmsBacklog &) const = default;
};

class SmsQueue : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A message of SendSMS; urgent: one of an alarm.
    virtual void add(const QueuedSms &sms, bool urgent) = 0;
    // Whether a message wants the gateway now: the balance query and the
    // test button then stand back.
    virtual bool hasDue() const = 0;
    // Whether one may be taken now.
    virtual bool canTake() const = 0;
    // The message that goes now; only when canTake().
    virtual QueuedSms take() = 0;
    // How the exchange of the message taken last ended.
    virtual void ended(const ExchangeEnd &end) = 0;
    // Messages added and not yet taken.
    virtual int waiting() const = 0;
    virtual SmsBacklog backlog() const = 0;
    // The window closes: the event-log texts for what stays unsent.
    virtual QStringList closingLines() = 0;

signals:
    // A message may go now that could not before.
    void takeable();
    // backlog() may tell something else now.
    void backlogChanged();
};

// The window's own: in order, each taken as soon as the gateway is free;
// what is left at close is lost. It keeps no times.
class MemorySmsQueue final : public SmsQueue
{
    Q_OBJECT

public:
    using SmsQueue::SmsQueue;

    void add(const QueuedSms &sms, bool urgent) override;
    bool hasDue() const override { return !queue_.empty(); }
    bool canTake() const override { return !queue_.empty(); }
    QueuedSms take() override;
    void ended(const ExchangeEnd &) override;
    int waiting() const override { return int(queue_.size()); }
    SmsBacklog backlog() const override { return {int(queue_.size()) + (inFlight_ ? 1 : 0), {}}; }
    QStringList closingLines() override;

private:
    std::deque<QueuedSms> queue_;
    bool inFlight_ = false;
};

} // namespace kvelto
