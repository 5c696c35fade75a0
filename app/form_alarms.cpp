// Alarms: the entry delay, raising the alarm, and the lamps and siren.
#include "app/mainform.h"

#include "app/form_panel.h"

#include "app/indicators.h"
#include "ui_mainform.h"

#include <algorithm>

using namespace kvelto;

namespace
{

QString alarmWord(int input) // input 0..7
{
    return QStringLiteral("Вход%1 ").arg(input + 1);
}

} // namespace

void TForm1::SetAnxiety()
{
    EvLog(QStringLiteral("Нарушение шлейфов"), 0);
    ui->ShapeProgMode->setBrushColor(clYellow);
    setCaption(ui->LabelProgMode, QStringLiteral("Сработка"));
    setSecurityState(stEntryDelay);
    TickPhase = 0;
    SetInpSelDs();
}

void TForm1::Anxiety()
{
    EvLog(QStringLiteral("Тревога"), 0);
    TickPhase = 0;
    ui->ShapeProgMode->setBrushColor(clFuchsia);
    setCaption(ui->LabelProgMode, QStringLiteral("Тревога"));
    setCountdown(QString());
    SmsColumn column = SmsColumn::Alarm;
    if (SecurityState == stDisarmed || SecurityState == stExitDelay) {
        setSecurityState(stAlwaysAlarm);
        column = SmsColumn::AlwaysAlarm;
    } else {
        setSecurityState(stAlarm);
    }
    alarmRunning_ = true;
    lastAlarmInputs_ = AlarmText;
    snapshotDirty_ = true;
    emit panel_->alarmRaised(AlarmText);
    notifyColumn(column, QStringLiteral(" Тревога ") + AlarmText);
    DelayTicks = 0;
    SetInpSelDs();
    EvLog(QStringLiteral("Текст СМС: ") + AlarmText, 0);
    AlarmText.clear();
    SirenTicks = DelayTicksFromText(ui->ComboBoxTimeAlarm->currentText());
}

void TForm1::alwaysAlarmStage()
{
    bool tripped = false;
    for (int i = 0; i < 8; ++i) {
        if (AlwaysTripped[i]) {
            AlarmText += alarmWord(i);
            tripped = true;
        }
    }
    if (!tripped)
        return;
    EvLog(QStringLiteral("В режиме \"Всегда\" сработал ") + AlarmText, 0);
    AlwaysTripped.fill(false);
    Anxiety();
}

void TForm1::entryDelayStage()
{
    if (std::find(EntryTripped.begin(), EntryTripped.end(), true) == EntryTripped.end())
        return;
    if (DelayTicks != 0) {
        --DelayTicks;
        setCountdown(countdownText(DelayTicks));
        if (DelayTicks == 0) {
            reportEntryInputs();
            Anxiety();
        }
        return;
    }
    SetAnxiety();
    DelayTicks = DelayTicksFromText(ui->ComboBoxTimeIn->currentText());
    if (DelayTicks == 0) {
        reportEntryInputs();
        Anxiety();
    }
}

void TForm1::reportEntryInputs()
{
    for (int i = 0; i < 8; ++i) {
        if (!EntryTripped[i])
            continue;
        EvLog(QStringLiteral("Сработал вход%1 в режиме \"Вход\"").arg(i + 1), 0);
        AlarmText += alarmWord(i);
        EntryTripped[i] = false;
    }
}

bool TForm1::sirenCountdown()
{
    if (SirenTicks <= 0) {
        setCountdown(QString());
        return false;
    }
    setCountdown(countdownText(SirenTicks));
    --SirenTicks;
    return true;
}

void TForm1::outputStage()
{
    const quint8 p = TickPhase;
    bool green = false;
    bool red = false;
    bool siren = false;
    switch (SecurityState) {
    case stDisarmed: green = p == 1; break;
    case stExitDelay: green = p <= 4; break;
    case stArmed: red = p == 1; break;
    case stEntryDelay: red = p <= 4; break;
    case stAlarm: // two short flashes a second, the siren for its whole time
        red = (p >= 1 && p <= 3) || (p >= 6 && p <= 8);
        siren = sirenCountdown();
        break;
    case stAlwaysAlarm: // steady red, the siren chirps once a second
        red = true;
        siren = sirenCountdown() && p == 1;
        break;
    default: break;
    }
    // The port first: the lamps and the siren switch now, the window's bars
    // (ShapeSirena, ShapeRed, ShapeGreen) are painted at the tick's end.
    if (!Lpt->WriteRegister(SelectedPort(), lptio::REG_CONTROL, ControlByte(green, red, siren)))
        portFailed_ = true;
    lampColours_[2].setBrushColor(green ? clLime : clGreen);
    lampColours_[1].setBrushColor(red ? clRed : clMaroon);
    lampColours_[0].setBrushColor(siren ? clFuchsia : clPurple);
    noteOutputs(siren, red, green);
}
