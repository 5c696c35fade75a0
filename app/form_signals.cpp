// What features beyond the window are told of the controller: state, lines,
// latches, outputs and countdown, each only when it changes.
#include "mainform.h"

#include "control_groups.h"
#include "text_follower.h"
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

QString TForm1::stateWords(quint8 state)
{
    switch (state) {
    case stDisarmed: return QStringLiteral("Без охраны");
    case stExitDelay: return QStringLiteral("На охрану");
    case stArmed: return QStringLiteral("Охрана");
    case stEntryDelay: return QStringLiteral("Сработка");
    case stAlarm:
    case stAlwaysAlarm: return QStringLiteral("Тревога");
    default: return {};
    }
}

quint8 TForm1::inputMode(int input) const
{
    return inputModes_[input];
}

QString TForm1::countdownText() const
{
    return ui->LabelCD->text();
}

QString TForm1::balanceText() const
{
    return ui->LabelBalans->text();
}

void TForm1::bindSignals()
{
    const auto boxes = modeBoxes(*ui);
    for (int i = 0; i < 8; ++i) {
        // Kept first, so whoever hears of the change reads the new mode.
        followText(boxes[i], this, [this, i](const QString &text) { inputModes_[i] = ModeFromText(text); });
        connect(boxes[i], &QComboBox::currentTextChanged, this, &TForm1::inputModesChanged);
    }
}

void TForm1::setSecurityState(quint8 state)
{
    const quint8 from = SecurityState;
    SecurityState = state;
    if (from != state)
        emit securityStateChanged(from, state);
}

void TForm1::noteInputLines()
{
    const quint8 lines = asBits(tickLines_);
    if (linesShown_ && lines == shownLines_)
        return;
    linesShown_ = true;
    shownLines_ = lines;
    emit inputLinesChanged(lines);
}

void TForm1::noteChanges()
{
    const quint8 latches = asBits(InputLatched);
    if (latches != shownLatches_) {
        shownLatches_ = latches;
        emit inputLatchesChanged(latches);
    }
    if (ui->LabelCD->text() != shownCountdown_) {
        shownCountdown_ = ui->LabelCD->text();
        emit countdownChanged(shownCountdown_);
    }
}

void TForm1::noteOutputs(bool siren, bool red, bool green)
{
    const std::array<bool, 3> outputs{siren, red, green};
    if (outputsShown_ && outputs == shownOutputs_)
        return;
    outputsShown_ = true;
    shownOutputs_ = outputs;
    emit outputsChanged(siren, red, green);
}

void TForm1::notePortHealth()
{
    const bool failing = portFailed_;
    portFailed_ = false;
    if (failing == portFailing_)
        return;
    portFailing_ = failing;
    emit portTroubleChanged(failing);
}
