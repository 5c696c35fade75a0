#pragma once
// Trouble reports: the port failing to answer, the gateway failing for
// longer than a set time, and a balance below a set figure. Each is logged
// once when it starts and once when it ends, and sent to the telephones
// ticked in the column "Тревога" (a failing gateway only once it is back);
// the tick never waits for any of it.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "reports/reports_settings.h"

#include <QDateTime>
#include <QObject>

namespace kvelto::reports
{

class TroubleWatch final : public QObject
{
    Q_OBJECT

public:
    // A child of the panel.
    TroubleWatch(AlarmPanel &panel, Clock &clock, const ReportsSettings &settings);

private:
    void onExchangeEnded(quint8 mode, bool answered);
    void onBalance(const QString &text);
    void onPortTrouble(bool failing);
    // Logs the text and sends it, behind LogStamp, to the column "Тревога".
    void report(const QString &text);

    AlarmPanel &panel_;
    Clock &clock_;
    const qint64 gatewayDownSeconds_;
    const std::optional<double> balanceBelow_;
    // The first exchange without answer since the last answer; null while
    // the gateway answers.
    QDateTime gatewayFailingSince_;
    bool gatewayReported_ = false;
    bool balanceLow_ = false;
};

} // namespace kvelto::reports
