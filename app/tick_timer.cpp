#include "app/tick_timer.h"

#include "eventloop/poll_dispatcher.h"

#include <QAbstractEventDispatcher>
#include <QTimerEvent>

#include <glib.h>

namespace kvelto
{

struct TickTimer::Source {
    GSource source; // first: GLib hands this struct over as its GSource
    TickTimer *timer;

    static gboolean dispatch(GSource *source, GSourceFunc, gpointer)
    {
        reinterpret_cast<Source *>(source)->timer->dispatchTick();
        return G_SOURCE_CONTINUE;
    }
    // Ready by its time alone: no prepare, no check, nothing polled.
    static GSourceFuncs funcs;
};

GSourceFuncs TickTimer::Source::funcs
    = {nullptr, nullptr, &TickTimer::Source::dispatch, nullptr, nullptr, nullptr};

namespace
{

// Whether this thread's events come through a GLib main context that
// Qt iterates.
bool onGlibLoop()
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

TickTimer::TickTimer(std::function<void()> tick, QObject *parent)
    : QObject(parent)
    , tick_(std::move(tick))
{
}

TickTimer::~TickTimer()
{
    if (call_)
        pollLoop_->removeCall(call_);
    if (source_) {
        g_source_destroy(&source_->source);
        g_source_unref(&source_->source);
    }
}

void TickTimer::start()
{
    begin(interval_);
}

void TickTimer::startAtOnce()
{
    begin(0);
}

void TickTimer::begin(int firstInMs)
{
    stop();
    active_ = true;
    ++starts_;
    if (eventloop::PollDispatcher *loop = eventloop::PollDispatcher::current()) {
        if (!call_) {
            pollLoop_ = loop;
            call_ = loop->addCall([this] { dispatchTick(); });
        }
        due_ = eventloop::PollDispatcher::monotonicMicroseconds() + 1000LL * firstInMs;
        pollLoop_->setReadyTime(call_, due_);
        return;
    }
    if (!onGlibLoop()) {
        fallback_.start(interval_, Qt::PreciseTimer, this);
        if (firstInMs == 0)
            QMetaObject::invokeMethod(
                this,
                [this, start = starts_] {
                    if (active_ && start == starts_)
                        tick_();
                },
                Qt::QueuedConnection);
        return;
    }
    if (!source_) {
        source_ = reinterpret_cast<Source *>(g_source_new(&Source::funcs, sizeof(Source)));
        source_->timer = this;
        GMainContext *context = g_main_context_ref_thread_default();
        g_source_attach(&source_->source, context);
        g_main_context_unref(context);
    }
    due_ = g_get_monotonic_time() + 1000LL * firstInMs;
    g_source_set_ready_time(&source_->source, due_);
}

void TickTimer::stop()
{
    active_ = false;
    fallback_.stop();
    if (call_)
        pollLoop_->setReadyTime(call_, -1);
    if (source_)
        g_source_set_ready_time(&source_->source, -1);
}

void TickTimer::dispatchTick()
{
    // The time of this pass of the loop, which GLib read already. A tick
    // late by more than an interval (the machine suspended, a long stall)
    // is not made up for: the next is due an interval from now.
    const long long now = call_ ? pollLoop_->passTime() : g_source_get_time(&source_->source);
    due_ += 1000LL * interval_;
    if (due_ <= now)
        due_ = now + 1000LL * interval_;
    if (call_)
        pollLoop_->setReadyTime(call_, due_);
    else
        g_source_set_ready_time(&source_->source, due_);
    tick_();
}

void TickTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == fallback_.timerId())
        tick_();
    else
        QObject::timerEvent(event);
}

} // namespace kvelto
