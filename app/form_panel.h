#pragma once
// The window's alarm panel: every read and call goes to TForm1, which emits
// the panel's signals itself as the controller acts.

#include "panel/alarm_panel.h"

class TForm1;

namespace kvelto
{

class FormPanel final : public AlarmPanel
{
    Q_OBJECT

public:
    // A child of the window.
    explicit FormPanel(TForm1 &form);

    quint8 securityState() const override;
    QString logStamp() const override;
    QString countdown() const override;
    QString balance() const override;
    quint8 selectedPort() const override;
    quint8 inputMode(int input) const override;
    quint8 inputLines() const override;
    quint8 inputLatches() const override;
    PanelOutputs outputs() const override;
    QList<int> recipients(SmsColumn column) const override;
    QString phone(int row) const override;
    PanelSnapshot snapshot() const override;
    ArmMode armMode() const override;
    quint8 homeBypass() const override;

    bool arm(ArmMode mode) override;
    bool disarm() override;
    void raiseAlarm(const QString &source) override;
    void log(const QString &text, quint32 colour) override;
    void sendToColumn(SmsColumn column, const QString &words) override;
    void sendToRows(const QList<int> &rows, const QString &text) override;
    bool requestBalance() override;
    void restoreGuard(quint8 recordedState, ArmMode mode) override;
    void startAfterInterruptedAlarm() override;
    void setHomeBypass(quint8 inputs) override;
    void setSmsQueue(std::unique_ptr<SmsQueue> queue) override;

private:
    TForm1 &form_;
};

} // namespace kvelto
