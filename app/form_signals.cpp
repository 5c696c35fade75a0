// What features beyond the window are told of the controller: state, lines,
// latches, outputs and countdown, each only when it changes, and the panel's
// snapshot once per tick or operation.
#include "app/mainform.h"

#include "app/control_groups.h"
#include "app/form_panel.h"
#include "app/text_follower.h"
#include "ui_mainform.h"

using namespace kvelto;

namespace
{

quint8 asBits(const std::array<bool, 8> &flags)
{
    quint8 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= quint8(flags[i] ? 1u << i : 0u);
    return bits;
}

} // namespace

AlarmPanel &TForm1::panel() const
{
    return *panel_;
}

quint8 TForm1::inputMode(int input) const
{
    return inputModes_[input];
}

PanelSnapshot TForm1::snapshot() const
{
    PanelSnapshot s;
    s.state = SecurityState;
    s.armMode = armMode_;
    s.leftOut = leftOutInputs();
    s.linesRead = linesShown_;
    s.lines = shownLines_;
    s.latches = shownLatches_;
    s.modes = inputModes_;
    s.outputs = shownOutputs_;
    s.countdown = countdown_;
    s.lastAlarmInputs = lastAlarmInputs_;
    s.balance = balance_;
    if (smsQueue_)
        s.unsent = smsQueue_->backlog();
    return s;
}

void TForm1::bindSignals()
{
    const auto boxes = modeBoxes(*ui);
    for (int i = 0; i < 8; ++i) {
        // Kept first, so whoever hears of the change reads the new mode.
        followText(boxes[i], this, [this, i](const QString &text) {
            inputModes_[i] = ModeFromText(text);
            // Only a fire loop is held while disarmed (modes change only
            // then): a loop made anything else is not, or it would be deaf.
            if (inputModes_[i] != imAlways)
                InputLatched[i] = false;
        });
        connect(boxes[i], &QComboBox::currentTextChanged, this, [this] {
            emit panel_->inputModesChanged();
            snapshotDirty_ = true;
            settle();
        });
    }
    toldSnapshot_ = snapshot();
}

void TForm1::setSecurityState(quint8 state)
{
    const quint8 from = SecurityState;
    SecurityState = state;
    if (from != state) {
        snapshotDirty_ = true;
        emit panel_->securityStateChanged(from, state);
    }
}

void TForm1::noteInputLines()
{
    const quint8 lines = asBits(tickLines_);
    if (linesShown_ && lines == shownLines_)
        return;
    linesShown_ = true;
    shownLines_ = lines;
    snapshotDirty_ = true;
    emit panel_->inputLinesChanged(lines);
}

void TForm1::noteChanges()
{
    const quint8 latches = asBits(InputLatched);
    if (latches != shownLatches_) {
        shownLatches_ = latches;
        snapshotDirty_ = true;
        emit panel_->inputLatchesChanged(latches);
    }
    if (countdown_ != shownCountdown_) {
        shownCountdown_ = countdown_;
        snapshotDirty_ = true;
        emit panel_->countdownChanged(shownCountdown_);
    }
    settle();
}

void TForm1::noteOutputs(bool siren, bool red, bool green)
{
    const PanelOutputs outputs{siren, red, green};
    if (outputsShown_ && outputs == shownOutputs_)
        return;
    outputsShown_ = true;
    shownOutputs_ = outputs;
    snapshotDirty_ = true;
    emit panel_->outputsChanged(siren, red, green);
}

void TForm1::notePortHealth()
{
    const bool failing = portFailed_;
    portFailed_ = false;
    if (failing == portFailing_)
        return;
    portFailing_ = failing;
    emit panel_->portTroubleChanged(failing);
}

void TForm1::noteBacklog()
{
    snapshotDirty_ = true;
    // The queue changes in the midst of an operation (a click sends its
    // messages before it is done): told once the operation has ended, if a
    // tick or the operation itself has not told it by then.
    QMetaObject::invokeMethod(
        this, [this] { settle(); }, Qt::QueuedConnection);
}

void TForm1::settle()
{
    if (inTick_ || !snapshotDirty_)
        return;
    snapshotDirty_ = false;
    PanelSnapshot now = snapshot();
    if (now == toldSnapshot_)
        return;
    toldSnapshot_ = std::move(now);
    emit panel_->snapshotChanged(toldSnapshot_);
}
