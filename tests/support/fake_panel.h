#pragma once
// An alarm panel without a window, for features' unit tests: the test sets
// what the panel reads, emits its signals, and reads back what the feature
// asked of it. QtCore only.

#include "panel/alarm_panel.h"
#include "panel/sms_queue.h"

#include <QStringList>

#include <array>

namespace kvelto::testing
{

class FakePanel final : public AlarmPanel
{
    Q_OBJECT

public:
    // --- what the feature reads; the test sets it
    quint8 state = stDisarmed;
    QString stamp = QStringLiteral("05.03.2024  07:09:03");
    PanelSnapshot shown; // lines, latches, modes, outputs, countdown, balance
    quint8 port = 0x30; // PORT_LPT3
    std::array<QString, 5> phones{};
    // [column][row 0..4]
    std::array<std::array<bool, 5>, 4> ticked{};
    // What requestBalance answers.
    bool balanceStarts = true;

    // --- what the feature asked
    QStringList logged; // text only
    QStringList sent; // "phone text|message"
    int balanceRequests = 0;
    QList<quint8> restored;
    QList<ArmMode> restoredModes;
    int arms = 0;
    QList<ArmMode> armModes; // of every arm() asked
    ArmMode mode = ArmMode::Away;
    quint8 bypass = 0;
    int disarms = 0;
    QStringList alarmsRaised; // the sources of raiseAlarm()
    std::unique_ptr<SmsQueue> queue;

    quint8 securityState() const override { return state; }
    QString logStamp() const override { return stamp; }
    QString countdown() const override { return shown.countdown; }
    QString balance() const override { return shown.balance; }
    quint8 selectedPort() const override { return port; }
    quint8 inputMode(int input) const override { return shown.modes[std::size_t(input)]; }
    quint8 inputLines() const override { return shown.lines; }
    quint8 inputLatches() const override { return shown.latches; }
    PanelOutputs outputs() const override { return shown.outputs; }
    QList<int> recipients(SmsColumn column) const override;
    QString phone(int row) const override;
    PanelSnapshot snapshot() const override;
    ArmMode armMode() const override { return mode; }
    quint8 homeBypass() const override { return bypass; }

    bool arm(ArmMode armAs) override;
    bool disarm() override;
    void raiseAlarm(const QString &source) override { alarmsRaised << source; }
    void log(const QString &text, quint32 colour) override;
    void sendToColumn(SmsColumn column, const QString &words) override;
    void sendToRows(const QList<int> &rows, const QString &text) override;
    bool requestBalance() override;
    void restoreGuard(quint8 recordedState, ArmMode armAs) override;
    void startAfterInterruptedAlarm() override { }
    void setHomeBypass(quint8 inputs) override { bypass = inputs; }
    void setSmsQueue(std::unique_ptr<SmsQueue> given) override { queue = std::move(given); }

    // Sets the state as the controller does: securityStateChanged, then the
    // snapshot.
    void changeState(quint8 to);
};

} // namespace kvelto::testing
