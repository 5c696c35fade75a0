#pragma once
// The event loop of a thread that shows nothing (the service mode's main
// thread): one poll over the thread's wake-up and its socket notifiers,
// with the time to the next timer as its time-out, and nothing else. It
// delivers Qt's posted events, timers and socket notifiers as Qt's own loops
// do, but an idle wake-up touches only this file's code and data: on a
// machine whose caches are cold after 100 ms of sleep, that is what a wake-up
// costs. Callbacks added with addCall run straight from the loop at the time
// set for them, with no timer event and no delivery through the application
// (the 100 ms tick is one). Window system events are not delivered: a thread
// with a shown window needs its platform's own loop.

#include <QAbstractEventDispatcher>

#include <atomic>
#include <functional>
#include <poll.h>
#include <vector>

namespace kvelto::eventloop
{

class PollDispatcher final : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    PollDispatcher();
    ~PollDispatcher() override;
    PollDispatcher(const PollDispatcher &) = delete;
    PollDispatcher &operator=(const PollDispatcher &) = delete;

    // The calling thread's loop, if it is one of these.
    static PollDispatcher *current();
    // The monotonic clock in microseconds, the times of addCall's callbacks.
    static long long monotonicMicroseconds();

    // A callback run by the loop once its ready time has come, on this
    // thread, never into itself; not ready until given a time.
    int addCall(std::function<void()> call);
    void removeCall(int call);
    // In monotonic microseconds; -1 never.
    void setReadyTime(int call, long long at);
    // The time this pass of the loop read, in monotonic microseconds.
    long long passTime() const { return passTime_; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    struct Timer {
        int id;
        qint64 interval; // milliseconds
        Qt::TimerType type;
        QObject *object;
        long long due; // monotonic microseconds
        unsigned pass = 0; // the pass that fired it last
        bool delivering = false;
    };
    struct Notifier {
        QSocketNotifier *notifier;
        short events;
        unsigned long long serial; // of this registration, never used again
    };
    struct Call {
        int id;
        std::function<void()> run;
        long long readyAt = -1;
        unsigned pass = 0; // the pass that ran it last
        bool running = false;
    };

    bool takeWakeUp();
    // Each runs what is due in the pass, once in it.
    int runCalls(unsigned pass);
    int activateTimers(unsigned pass);
    int activateNotifiers();
    // Milliseconds to the nearest timer or call; -1 none.
    int timeToNext() const;
    Timer *findTimer(int timerId);
    Call *findCall(int call);
    // The notifier of the registration, if it is still registered.
    QSocketNotifier *registered(unsigned long long serial) const;

    int wakeFd_ = -1; // an eventfd
    std::atomic<bool> wakeUpSent_{true}; // events posted before the loop ran
    std::atomic<bool> interrupted_{false};
    std::vector<Timer> timers_;
    std::vector<Notifier> notifiers_;
    std::vector<pollfd> polled_; // the notifiers' descriptors, then wakeFd_
    std::vector<unsigned long long> polledFor_; // the registration of each
    unsigned long long notifierSerial_ = 0;
    bool polledStale_ = true;
    bool polledNotifiers_ = false; // polled_ holds the notifiers
    std::vector<Call> calls_;
    int nextCall_ = 1;
    unsigned pass_ = 0; // the loop's passes, counted
    long long passTime_ = 0;
    int awakeWatchers_ = 0; // connections to awake() and aboutToBlock()
};

} // namespace kvelto::eventloop
