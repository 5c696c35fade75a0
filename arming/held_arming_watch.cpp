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
    connect(&panel_, &AlarmPanel::snapshotChanged, this, &HeldArmingWatch::onSnapshot);
    connect(&panel_, &AlarmPanel::ticked, this, &HeldArmingWatch::onTick);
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

void HeldArmingWatch::onSnapshot(const PanelSnapshot &now)
{
    if (now.state != stExitDelay) {
        heldSince_ = {};
        holding_ = 0;
        if (reported_) {
            report(now.state == stArmed ? QStringLiteral("Задержанная постановка на охрану завершена")
                                        : QStringLiteral("Задержанная постановка на охрану отменена"));
            setReported(false);
        }
        return;
    }
    holding_ = holdingInputs(now);
    // A loop closed long enough to let the countdown run ends the hold; one
    // that opens again holds it anew.
    if (holding_ == 0)
        heldSince_ = {};
    else if (heldSince_.isNull())
        heldSince_ = clock_.now();
}

void HeldArmingWatch::onTick()
{
    if (reported_ || heldSince_.isNull() || heldSince_.secsTo(clock_.now()) < afterSeconds_)
        return;
    report(QStringLiteral("Постановка на охрану задержана: ") + openInputs(holding_));
    setReported(true);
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
