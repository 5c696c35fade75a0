#include "eventloop/poll_dispatcher.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kvelto::eventloop
{

namespace
{

short pollEvents(QSocketNotifier::Type type)
{
    switch (type) {
    case QSocketNotifier::Read: return POLLIN;
    case QSocketNotifier::Write: return POLLOUT;
    case QSocketNotifier::Exception: return POLLPRI;
    }
    return 0;
}

// What wakes a notifier of the type: its own condition, or the descriptor's
// end or error, which a read or write then finds.
bool wakes(short events, short revents)
{
    return (revents & (events | POLLHUP | POLLERR)) != 0;
}

const char *typeName(QSocketNotifier::Type type)
{
    switch (type) {
    case QSocketNotifier::Read: return "Read";
    case QSocketNotifier::Write: return "Write";
    case QSocketNotifier::Exception: return "Exception";
    }
    return "";
}

bool isAwakeSignal(const QMetaMethod &signal)
{
    return signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::awake)
        || signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::aboutToBlock);
}

} // namespace

PollDispatcher::PollDispatcher()
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wakeFd_ < 0)
        qFatal("PollDispatcher: no eventfd for the thread's wake-up (errno %d)", errno);
}

PollDispatcher::~PollDispatcher()
{
    ::close(wakeFd_);
}

PollDispatcher *PollDispatcher::current()
{
    return qobject_cast<PollDispatcher *>(QAbstractEventDispatcher::instance());
}

long long PollDispatcher::monotonicMicroseconds()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int PollDispatcher::addCall(std::function<void()> call)
{
    calls_.push_back({nextCall_, std::move(call)});
    return nextCall_++;
}

void PollDispatcher::removeCall(int call)
{
    std::erase_if(calls_, [call](const Call &c) { return c.id == call; });
}

void PollDispatcher::setReadyTime(int call, long long at)
{
    if (Call *c = findCall(call))
        c->readyAt = at;
}

bool PollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    interrupted_.store(false, std::memory_order_relaxed);
    if (awakeWatchers_ > 0)
        emit awake();
    const bool timersToo = !(flags & QEventLoop::X11ExcludeTimers);
    const bool notifiersToo = !(flags & QEventLoop::ExcludeSocketNotifiers);
    int handled = 0;
    bool waited = false;
    for (;;) {
        if (takeWakeUp()) {
            QCoreApplication::sendPostedEvents();
            ++handled;
        }
        if (interrupted_.load(std::memory_order_relaxed))
            break;
        passTime_ = monotonicMicroseconds();
        const unsigned pass = ++pass_;
        handled += runCalls(pass);
        if (timersToo)
            handled += activateTimers(pass);
        // What a wait woke for has run; the poll that ended it saw the
        // notifiers already.
        if (waited && handled > 0)
            break;
        const bool wait = (flags & QEventLoop::WaitForMoreEvents) && handled == 0
            && !wakeUpSent_.load(std::memory_order_acquire);
        if (polledStale_ || polledNotifiers_ != notifiersToo) {
            polled_.clear();
            polledFor_.clear();
            if (notifiersToo)
                for (const Notifier &n : notifiers_) {
                    polled_.push_back({static_cast<int>(n.notifier->socket()), n.events, 0});
                    polledFor_.push_back(n.serial);
                }
            polled_.push_back({wakeFd_, POLLIN, 0});
            polledStale_ = false;
            polledNotifiers_ = notifiersToo;
        }
        int timeout = 0;
        if (wait) {
            timeout = timersToo ? timeToNext() : -1;
            if (awakeWatchers_ > 0)
                emit aboutToBlock();
        }
        const int count = ::poll(polled_.data(), polled_.size(), timeout);
        if (count > 0 && notifiersToo)
            handled += activateNotifiers();
        if (!wait || handled > 0 || interrupted_.load(std::memory_order_relaxed))
            break;
        waited = true;
    }
    return handled > 0;
}

bool PollDispatcher::takeWakeUp()
{
    if (!wakeUpSent_.load(std::memory_order_acquire))
        return false;
    // Drained before the flag is cleared: a wake-up sent after the clearing
    // writes the descriptor again, so the next poll does not sleep on it.
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    wakeUpSent_.store(false, std::memory_order_release);
    return true;
}

int PollDispatcher::runCalls(unsigned pass)
{
    int ran = 0;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        Call &call = calls_[i];
        if (call.running || call.pass == pass || call.readyAt < 0 || call.readyAt > passTime_)
            continue;
        const int id = call.id;
        call.pass = pass;
        call.running = true;
        // The call sets its next time itself; one that does not ran once.
        call.readyAt = -1;
        const std::function<void()> run = call.run; // it may remove itself
        run();
        ++ran;
        if (Call *after = findCall(id))
            after->running = false;
        // Calls added or removed while it ran moved the rest: start over;
        // each runs once a pass.
        i = static_cast<std::size_t>(-1);
    }
    return ran;
}

int PollDispatcher::activateTimers(unsigned pass)
{
    // Each timer due at the start of this pass fires once in it, the
    // earliest first; one that falls due while another's event runs waits
    // for the next pass, as does one whose event is still running (a nested
    // loop in its handler).
    const long long now = passTime_;
    int fired = 0;
    for (;;) {
        Timer *next = nullptr;
        for (Timer &t : timers_)
            if (t.due <= now && t.pass != pass && !t.delivering && (!next || t.due < next->due))
                next = &t;
        if (!next)
            return fired;
        next->pass = pass;
        const long long interval = next->interval * 1000;
        next->due += interval;
        if (next->due < now)
            next->due = now + interval;
        next->delivering = true;
        const int id = next->id;
        QObject *object = next->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        ++fired;
        if (Timer *after = findTimer(id))
            after->delivering = false;
    }
}

int PollDispatcher::activateNotifiers()
{
    // By the serial of each registration, not its address: a handler may
    // delete a notifier and make another where it was, or run a nested loop
    // that polls anew, and neither may be taken for one found ready here.
    std::vector<unsigned long long> ready;
    std::vector<unsigned long long> invalid;
    for (std::size_t i = 0; i + 1 < polled_.size(); ++i) {
        if (polled_[i].revents & POLLNVAL)
            invalid.push_back(polledFor_[i]);
        else if (wakes(polled_[i].events, polled_[i].revents))
            ready.push_back(polledFor_[i]);
    }
    for (unsigned long long serial : invalid) {
        QSocketNotifier *notifier = registered(serial);
        if (!notifier)
            continue;
        qWarning("QSocketNotifier: Invalid socket %d and type '%s', disabling...",
            static_cast<int>(notifier->socket()), typeName(notifier->type()));
        notifier->setEnabled(false);
    }
    int activated = 0;
    for (unsigned long long serial : ready) {
        // One an earlier notifier's handler disabled or deleted is gone.
        QSocketNotifier *notifier = registered(serial);
        if (!notifier)
            continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++activated;
    }
    return activated;
}

int PollDispatcher::timeToNext() const
{
    long long next = LLONG_MAX;
    for (const Timer &t : timers_)
        if (!t.delivering)
            next = std::min(next, t.due);
    for (const Call &c : calls_)
        if (c.readyAt >= 0 && !c.running)
            next = std::min(next, c.readyAt);
    if (next == LLONG_MAX)
        return -1;
    if (next <= passTime_)
        return 0;
    // Rounded up: a timer is never woken for before it is due.
    const long long ms = (next - passTime_ + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

PollDispatcher::Timer *PollDispatcher::findTimer(int timerId)
{
    for (Timer &t : timers_)
        if (t.id == timerId)
            return &t;
    return nullptr;
}

PollDispatcher::Call *PollDispatcher::findCall(int call)
{
    for (Call &c : calls_)
        if (c.id == call)
            return &c;
    return nullptr;
}

QSocketNotifier *PollDispatcher::registered(unsigned long long serial) const
{
    for (const Notifier &n : notifiers_)
        if (n.serial == serial)
            return n.notifier;
    return nullptr;
}

void PollDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    notifiers_.push_back({notifier, pollEvents(notifier->type()), ++notifierSerial_});
    polledStale_ = true;
}

void PollDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    std::erase_if(notifiers_, [notifier](const Notifier &n) { return n.notifier == notifier; });
    polledStale_ = true;
}

void PollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    timers_.push_back({timerId, interval, timerType, object, monotonicMicroseconds() + interval * 1000});
}

bool PollDispatcher::unregisterTimer(int timerId)
{
    return std::erase_if(timers_, [timerId](const Timer &t) { return t.id == timerId; }) > 0;
}

bool PollDispatcher::unregisterTimers(QObject *object)
{
    return std::erase_if(timers_, [object](const Timer &t) { return t.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> PollDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> list;
    for (const Timer &t : timers_)
        if (t.object == object)
            list.append(TimerInfo(t.id, static_cast<int>(t.interval), t.type));
    return list;
}

int PollDispatcher::remainingTime(int timerId)
{
    const Timer *t = findTimer(timerId);
    if (!t)
        return -1;
    const long long left = t->due - monotonicMicroseconds();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void PollDispatcher::wakeUp()
{
    if (wakeUpSent_.exchange(true, std::memory_order_acq_rel))
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PollDispatcher::interrupt()
{
    interrupted_.store(true, std::memory_order_relaxed);
    wakeUp();
}

void PollDispatcher::connectNotify(const QMetaMethod &signal)
{
    if (isAwakeSignal(signal))
        ++awakeWatchers_;
}

void PollDispatcher::disconnectNotify(const QMetaMethod &signal)
{
    if (isAwakeSignal(signal))
        --awakeWatchers_;
}

} // namespace kvelto::eventloop
