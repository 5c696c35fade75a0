#pragma once
// The time of day as the program tells it: the window's captions and log
// stamps, the outbox's back-off, the reports' times. The program uses the
// system's; tests set their own.

#include <QDateTime>

namespace kvelto
{

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // The same instant as milliseconds since the epoch, for asking ten times
    // a second: it makes nothing on the heap.
    virtual qint64 msecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
};

// The local time of instants given as milliseconds since the epoch. The
// zone's offset from UTC is asked of the system once per minute of UTC time
// rather than for every instant, which would read the zone file each time:
// offsets change only at whole minutes (summer time begins and ends on the
// minute, offsets are whole minutes), so the time is always the one the
// system gives; a zone newly chosen by the administrator shows within a
// minute.
class LocalTime
{
public:
    QDateTime at(qint64 msSinceEpoch);

private:
    qint64 offsetMinute_ = 0; // the UTC minute the offset belongs to
    bool known_ = false;
    int offsetSeconds_ = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 msecsSinceEpoch() const override;

private:
    mutable LocalTime local_;
};

} // namespace kvelto
