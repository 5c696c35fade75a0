#pragma once
// What the window asks of the world outside it: the clock and the modal
// message boxes. The program uses the real ones; tests put in their own and
// read back what was shown.

#include <QDateTime>
#include <QString>

#include "lpt_system.h"

#include <functional>
#include <memory>

class TForm1;

class QWidget;

namespace kvelto
{

class DurableWriter;

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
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

private:
    mutable LocalTime local_;
};

// Every box the program shows has the single button OK.
enum class BoxKind { Error, Warning, Information };

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // Returns when the user has pressed OK.
    virtual void show(QWidget *owner, BoxKind kind, const QString &title, const QString &text) = 0;
};

class ModalDialogs final : public Dialogs
{
public:
    void show(QWidget *owner, BoxKind kind, const QString &title, const QString &text) override;
};

// What the window takes from outside; anything left empty is the real one.
struct Environment {
    Clock *clock = nullptr;
    Dialogs *dialogs = nullptr;
    // The system the port connection talks to; the platform's own when empty.
    std::unique_ptr<lptio::TLptSystem> portSystem;
    // Host[:port] of the SMS gateway; the build's gateway when empty.
    QString gatewayHost;
    // Called with the new window before its start-up runs.
    std::function<void(TForm1 &)> attach;
    // The program's one writer of files replaced whole, for the features that
    // keep files: sharing it keeps their writes in the order they were asked
    // for (a state recorded before the messages of that state). It outlives
    // the window. Empty in tests that keep no such files.
    DurableWriter *writer = nullptr;
};

} // namespace kvelto
