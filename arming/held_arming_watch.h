#pragma once
// The report of an arming held by open loops: an exit delay that "Вход"
// loops have put off for a set time is logged once, naming the loops, and
// sent to the telephones ticked in the column "Постановка"; once more when
// that arming completes or is given up. Told by the program's clock, looked
// at on each tick; the tick never waits.
//
// Put off, not held without a break: every opening starts the countdown
// again from the full delay, so a door that closes for a moment now and
// then keeps the premises unguarded as surely as one left open. The time
// counts from the start of the arming to the latest tick a loop held it.
//
// Each arming is its own, however soon the next follows: a disarming and an
// arming contact closed together disarm and arm again within one tick, and
// the report of the arming that ended goes before the next begins.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include <QDateTime>
#include <QObject>

namespace kvelto::arming
{

class HeldArmingWatch final : public QObject
{
    Q_OBJECT

public:
    // A child of the panel; off (never reports) when afterSeconds is 0.
    HeldArmingWatch(AlarmPanel &panel, Clock &clock, int afterSeconds);

    // A held arming has been reported and is not yet over.
    bool reported() const { return reported_; }

    // Bit i: input i+1 holds the exit delay in this snapshot: in the exit
    // delay, in mode "Вход", open, and not left out (armed home).
    static quint8 holdingInputs(const PanelSnapshot &now);

signals:
    void reportedChanged(bool reported);

private:
    void onStateChanged(quint8 from, quint8 to);
    void onSnapshot(const PanelSnapshot &now);
    void onTick();
    void followTicks();
    // The closing report of a reported arming that has ended, if any.
    void tellEnded();
    // Logs the text and sends it, behind LogStamp, to the column "Постановка".
    void report(const QString &text);
    void setReported(bool reported);

    AlarmPanel &panel_;
    Clock &clock_;
    const qint64 afterSeconds_;
    // When the arming under way began; null while none is.
    QDateTime began_;
    // The latest tick of it in which loops held it, and which; null till one does.
    QDateTime lastHeld_;
    quint8 held_ = 0;
    quint8 holding_ = 0; // as the latest snapshot shows
    bool reported_ = false;
    // The closing report still to go, once the operation that ended the
    // arming is done; empty when none is.
    QString ended_;
    QMetaObject::Connection ticks_;
};

} // namespace kvelto::arming
