#include "app/form_panel.h"

#include "app/mainform.h"

namespace kvelto
{

FormPanel::FormPanel(TForm1 &form)
    : AlarmPanel(&form)
    , form_(form)
{
}

quint8 FormPanel::securityState() const
{
    return form_.SecurityState;
}

QString FormPanel::logStamp() const
{
    return form_.LogStamp;
}

QString FormPanel::countdown() const
{
    return form_.countdown();
}

QString FormPanel::balance() const
{
    return form_.balance();
}

quint8 FormPanel::selectedPort() const
{
    return form_.SelectedPort();
}

quint8 FormPanel::inputMode(int input) const
{
    return form_.inputMode(input);
}

quint8 FormPanel::inputLines() const
{
    return form_.inputLines();
}

quint8 FormPanel::inputLatches() const
{
    return form_.inputLatches();
}

PanelOutputs FormPanel::outputs() const
{
    return form_.outputs();
}

QList<int> FormPanel::recipients(SmsColumn column) const
{
    return form_.recipients(column);
}

QString FormPanel::phone(int row) const
{
    return form_.phone(row);
}

PanelSnapshot FormPanel::snapshot() const
{
    return form_.snapshot();
}

ArmMode FormPanel::armMode() const
{
    return form_.armMode();
}

quint8 FormPanel::homeBypass() const
{
    return form_.homeBypass();
}

bool FormPanel::arm(ArmMode mode)
{
    if (form_.SecurityState != stDisarmed)
        return false;
    if (mode == ArmMode::Home)
        return form_.armHome();
    form_.SetAl();
    return true;
}

bool FormPanel::disarm()
{
    if (form_.SecurityState == stDisarmed)
        return false;
    form_.ClrAl();
    return true;
}

void FormPanel::raiseAlarm(const QString &source)
{
    form_.raiseOutsideAlarm(source);
}

void FormPanel::log(const QString &text, quint32 colour)
{
    form_.EvLog(text, colour);
}

void FormPanel::sendToColumn(SmsColumn column, const QString &words)
{
    form_.sendToColumn(column, words);
}

void FormPanel::sendToRows(const QList<int> &rows, const QString &text)
{
    form_.sendToRows(rows, text);
}

bool FormPanel::requestBalance()
{
    form_.GetBalance();
    return form_.SMSMode == smBalance;
}

void FormPanel::restoreGuard(quint8 recordedState, ArmMode mode)
{
    form_.restoreGuard(recordedState, mode);
}

void FormPanel::startAfterInterruptedAlarm()
{
    form_.startAfterInterruptedAlarm();
}

void FormPanel::setHomeBypass(quint8 inputs)
{
    form_.setHomeBypass(inputs);
}

void FormPanel::setSmsQueue(std::unique_ptr<SmsQueue> queue)
{
    form_.setSmsQueue(std::move(queue));
}

} // namespace kvelto
