#pragma once
// The window's messages kept on disk until the gateway has answered them.
// Every change is written through the program's DurableWriter, and a message
// goes to the gateway only once everything asked of the file is written: a
// kill at any moment loses no message that was in the file, and sends again
// at most the one that was in flight. An exchange without answer keeps the
// message in its place and makes the whole queue wait for the back-off, so
// messages keep their order. An alarm queued during the back-off does not
// wait for it: its messages go first, until one of them fails too.

#include "common/clock.h"
#include "panel/alarm_panel.h"
#include "panel/sms_queue.h"

#include "outbox/outbox_file.h"
#include "outbox/outbox_settings.h"

#include <QTimer>

#include <deque>
#include <optional>

namespace kvelto
{
class DurableWriter;
}

namespace kvelto::outbox
{

class Outbox final : public SmsQueue
{
    Q_OBJECT

public:
    // Reads what an earlier run left at path; tells of it in the event log
    // once the panel has started, and only then offers messages.
    Outbox(AlarmPanel &panel, DurableWriter &writer, Clock &clock, QString path, OutboxSettings settings);

    void add(const QueuedSms &sms, bool urgent) override;
    bool hasDue() const override;
    bool canTake() const override;
    QueuedSms take() override;
    void ended(const ExchangeEnd &end) override;
    int waiting() const override;
    SmsBacklog backlog() const override;
    QStringList closingLines() override;

    // Fired when the back-off is over; tests move their clock and call
    // retryDue themselves.
    QTimer retryTimer;
    void retryDue();

    // Null while no back-off runs.
    QDateTime retryAt() const { return retryAt_; }
    int failuresInRow() const { return failuresInRow_; }
    QList<StoredSms> messages() const;

private:
    struct Entry {
        quint64 id = 0;
        StoredSms sms;
        int failures = 0; // exchanges of it without answer
        bool passesBackoff = false; // an alarm's, queued during a back-off
    };

    void startUp();
    void store();
    void onWritten(quint64 ticket, const QString &path, bool ok, const QString &reason);
    // The entry to send now, or end().
    std::deque<Entry>::const_iterator next() const;
    bool inBackoff() const;
    void armRetry();
    void markRepeat(Entry &entry, int timeoutSeconds);
    // Gives up every waiting message too old to send; true if any.
    bool dropTooOld();
    void dropEntry(const std::deque<Entry>::iterator &entry, const QString &why);
    QString tooOld() const;
    std::deque<Entry>::iterator inFlightEntry();

    AlarmPanel &panel_;
    DurableWriter &writer_;
    Clock &clock_;
    const QString path_;
    const OutboxSettings settings_;

    std::deque<Entry> entries_; // in the order they were queued
    quint64 nextId_ = 1;
    // The id of the one taken and not yet ended.
    std::optional<quint64> inFlight_;
    quint64 lastTicket_ = 0;
    bool started_ = false;
    bool writeFailing_ = false;
    QDateTime retryAt_;
    int failuresInRow_ = 0;
    // Told at start-up.
    int carriedOver_ = 0;
    QStringList loadProblems_;
};

} // namespace kvelto::outbox
