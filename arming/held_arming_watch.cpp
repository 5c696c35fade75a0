#include "arming/held_arming_watch.h"

#include "core/rules.h"

namespace kvelto::arming
{

namespace
{

QString openInputs(quint8 inputs)
{
    const bool one = (inputs & (inputs - 1)) == 0;
    return (one ? QStringLiteral("открыт вход ") : QStringLiteral("открыты входы ")) + inputNumbers(inputs);
}

} // namespace

HeldArmingWatch::HeldArmingWatch(AlarmPanel &panel, Clock &clock, int afterSeconds)
    : QObject(&panel)
    , panel_(panel)
    , clock_(clock)
    , afterSeconds_(afterSeconds)
{
    if (afterSeconds_ <= 0)
        return;
    // The changes of state as they come, not the state at a tick's end: an
    // arming may end and another begin in between.
    connect(&panel_, &AlarmPanel::securityStateChanged, this, &HeldArmingWatch::onStateChanged);
    connect(&panel_, &AlarmPanel::armingStarts, this, &HeldArmingWatch::tellEnded);
    connect(&panel_, &AlarmPanel::snapshotChanged, this, &HeldArmingWatch::onSnapshot);
}

void HeldArmingWatch::followTicks()
{
    // Ticks matter while an arming is under way or its end is still to be
    // told; the rest of the time, most of it, none costs a call.
    const bool needed = !began_.isNull() || !ended_.isEmpty();
    if (needed == bool(ticks_))
        return;
    if (needed)
        ticks_ = connect(&panel_, &AlarmPanel::ticked, this, &HeldArmingWatch::onTick);
    else
        disconnect(ticks_);
}

quint8 HeldArmingWatch::holdingInputs(const PanelSnapshot &now)
{
    if (now.state != stExitDelay || !now.linesRead)
        return 0;
    quint8 entry = 0;
    for (int i = 0; i < 8; ++i)
        if (now.modes[size_t(i)] == imEntry)
            entry |= quint8(1u << i);
    return now.lines & entry & quint8(~now.leftOut);
}

void HeldArmingWatch::onStateChanged(quint8 from, quint8 to)
{
    if (from == stExitDelay) {
        began_ = lastHeld_ = {};
        held_ = 0;
        // Told once the operation that ended it is done, after its own lines.
        if (reported_)
            ended_ = to == stArmed ? QStringLiteral("Задержанная постановка на охрану завершена")
                                   : QStringLiteral("Задержанная постановка на охрану отменена");
    }
    if (to == stExitDelay) {
        tellEnded();
        began_ = clock_.now();
    }
    followTicks();
}

void HeldArmingWatch::onSnapshot(const PanelSnapshot &now)
{
    tellEnded();
    // A snapshot comes only when something changed: one of an arming that
    // ended and began again within a tick may not come, and the last one
    // told, of the same lines in the same state, holds for it.
    holding_ = holdingInputs(now);
}

void HeldArmingWatch::onTick()
{
    tellEnded();
    if (began_.isNull())
        return;
    if (holding_ != 0) {
        lastHeld_ = clock_.now();
        held_ = holding_;
    }
    // Once put off by that long, the arming is that late however briefly
    // a loop closed in between: the countdown began anew at each hold.
    if (reported_ || lastHeld_.isNull() || began_.secsTo(lastHeld_) < afterSeconds_)
        return;
    report(QStringLiteral("Постановка на охрану задержана: ") + openInputs(held_));
    setReported(true);
}

void HeldArmingWatch::tellEnded()
{
    if (ended_.isEmpty())
        return;
    report(ended_);
    ended_.clear();
    followTicks();
    setReported(false);
}

void HeldArmingWatch::report(const QString &text)
{
    panel_.log(text, 0);
    panel_.sendToColumn(SmsColumn::Arming, u' ' + text);
}

void HeldArmingWatch::setReported(bool reported)
{
    reported_ = reported;
    emit reportedChanged(reported);
}

} // namespace kvelto::arming
