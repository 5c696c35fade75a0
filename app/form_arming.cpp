// Arming, disarming, the exit delay and the click on the state indicator.
#include "app/mainform.h"

#include "app/control_groups.h"
#include "app/form_panel.h"
#include "app/indicators.h"
#include "ui_mainform.h"

#include <QMouseEvent>

using namespace kvelto;

namespace
{

// The countdown label lies on the state indicator and takes its clicks; it
// hands them on as the indicator's own presses are handed on.
class MouseDownRelay final : public QObject
{
public:
    MouseDownRelay(QWidget *watched, TForm1 *form)
        : QObject(watched)
        , form_(form)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A double click's second press arrives as its own event type.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            form_->ShapeProgModeMouseDown(watched, static_cast<QMouseEvent *>(event)->button());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1 *form_;
};

} // namespace

void TForm1::bindArming()
{
    connect(ui->ShapeProgMode, &TShape::mouseDown, this, &TForm1::ShapeProgModeMouseDown);
    new MouseDownRelay(ui->LabelCD, this);
}

void TForm1::notifyColumn(SmsColumn column, const QString &words)
{
    // A queue may let an alarm's messages go before older ones.
    sendingAlarm_ = column == SmsColumn::Alarm || column == SmsColumn::AlwaysAlarm;
    sendToColumn(column, words);
    sendingAlarm_ = false;
}

void TForm1::sendToColumn(SmsColumn column, const QString &words)
{
    const auto phones = phoneBoxes(*ui);
    const auto boxes = smsBoxes(*ui);
    for (int row = 0; row < 5; ++row)
        if (boxes[int(column)][row]->isChecked())
            // The stamp is taken per message: sending logs a line of its own.
            SendSMS(phones[row]->maskedText(), LogStamp + words);
}

void TForm1::sendToRows(const QList<int> &rows, const QString &text)
{
    for (const int row : rows)
        SendSMS(phone(row), text);
}

QList<int> TForm1::recipients(SmsColumn column) const
{
    const auto boxes = smsBoxes(*ui);
    QList<int> rows;
    for (int row = 0; row < 5; ++row)
        if (boxes[int(column)][row]->isChecked())
            rows << row + 1;
    return rows;
}

QString TForm1::phone(int row) const
{
    if (row < 1 || row > 5)
        return {};
    return phoneBoxes(*ui)[row - 1]->maskedText();
}

void TForm1::setCountdown(const QString &text)
{
    countdown_ = text;
    setCaption(ui->LabelCD, text);
}

void TForm1::SetAl()
{
    emit panel_->armingStarts();
    EvLog(QStringLiteral("Ставим под охрану"), 0);
    ui->ShapeProgMode->setBrushColor(clAqua);
    setCaption(ui->LabelProgMode, QStringLiteral("На охрану"));
    setSecurityState(stExitDelay);
    SetInpSelDs();
    noteChanges();
}

void TForm1::OnAl()
{
    EvLog(QStringLiteral("Охрана включена"), 0);
    logArmMode();
    notifyColumn(SmsColumn::Arming, QStringLiteral(" Охрана включена") + armModeWords());
    enterArmed();
}

void TForm1::enterArmed()
{
    ui->ShapeProgMode->setBrushColor(clRed);
    setSecurityState(stArmed);
    setCaption(ui->LabelProgMode, QStringLiteral("Охрана"));
    setCountdown(QString());
    DelayTicks = 0;
    SetInpSelDs();
}

void TForm1::ClrAl()
{
    EvLog(QStringLiteral("Снятие с охраны"), 0);
    ui->ShapeProgMode->setBrushColor(clLime);
    armMode_ = ArmMode::Away;
    setSecurityState(stDisarmed);
    alarmRunning_ = false;
    setCountdown(QString());
    setCaption(ui->LabelProgMode, QStringLiteral("Без охраны"));
    DelayTicks = 0;
    // An "Всегда" loop still open stays held, so it does not raise the alarm
    // again; any other latch is released.
    for (int i = 0; i < 8; ++i)
        InputLatched[i]
            = InputLatched[i] && modeBox(i)->currentText() == QStringLiteral("Всегда") && lineOpen(i);
    EntryTripped.fill(false);
    // A loop held now counts its rest from the next tick on. One that
    // tripped earlier in this tick raises its alarm after the disarm, and is
    // held while that lasts.
    restedClosed_.fill(0);
    trippedSinceDisarm_ = AlwaysTripped;
    notifyColumn(SmsColumn::Disarming, QStringLiteral(" Снятие с охраны"));
    SetInpSelEn();
    noteChanges();
}

void TForm1::SetInpSelDs()
{
    for (int i = 0; i < 8; ++i)
        modeBox(i)->setEnabled(false);
}

void TForm1::SetInpSelEn()
{
    for (int i = 0; i < 8; ++i)
        modeBox(i)->setEnabled(true);
}

void TForm1::ShapeProgModeMouseDown(QObject *, Qt::MouseButton)
{
    if (SecurityState == stDisarmed)
        SetAl();
    else
        ClrAl();
}

void TForm1::exitDelayStage()
{
    if (SecurityState != stExitDelay)
        return;
    if ((OpenEntryInputs & ~leftOutInputs()) != 0) {
        // A door still open: the full delay starts again once every loop is closed.
        DelayTicks = 0;
        setCountdown(QString());
    } else if (DelayTicks != 0) {
        --DelayTicks;
        setCountdown(countdownText(DelayTicks));
        if (DelayTicks == 0)
            OnAl();
    } else {
        DelayTicks = DelayTicksFromText(ui->ComboBoxTimeExit->currentText());
        if (DelayTicks == 0)
            OnAl();
    }
}
