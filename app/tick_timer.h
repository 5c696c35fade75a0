#pragma once
// The timer of the 100 ms tick, as lean as the event loop allows: what it
// costs is paid ten times a second for as long as the program runs, most of
// the time for nothing else. On the service mode's own loop it is a call of
// that loop's, and on Qt's GLib event loop (the window's) a GLib source of
// its own: either loop calls it straight, with no timer event, no delivery
// through the application and no signal between; on any other event loop a
// QBasicTimer, whose event goes to this object alone. Either way it runs on
// the thread that started it, in nested loops (a modal box) too, never into
// itself, and keeps its schedule: each tick is due one interval after the
// one before was due, not after it ran.

#include <QBasicTimer>
#include <QObject>

#include <functional>

namespace kvelto
{

namespace eventloop
{
class PollDispatcher;
}

class TickTimer final : public QObject
{
    Q_OBJECT

public:
    explicit TickTimer(std::function<void()> tick, QObject *parent = nullptr);
    ~TickTimer() override;
    TickTimer(const TickTimer &) = delete;
    TickTimer &operator=(const TickTimer &) = delete;

    void setInterval(int ms) { interval_ = ms; }
    int interval() const { return interval_; }
    // The first tick one interval from now; started again, from now again.
    void start();
    // The same with the first tick at the event loop's next pass.
    void startAtOnce();
    void stop();
    bool isActive() const { return active_; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Source; // the GLib source, which knows the timer
    void dispatchTick();
    void begin(int firstInMs);

    std::function<void()> tick_;
    int interval_ = 0;
    bool active_ = false;
    Source *source_ = nullptr;
    eventloop::PollDispatcher *pollLoop_ = nullptr;
    int call_ = 0; // pollLoop_'s call for the tick
    long long due_ = 0; // of the next tick, in monotonic microseconds
    int starts_ = 0; // a first tick at once is for the start that asked for it
    QBasicTimer fallback_;
};

} // namespace kvelto
