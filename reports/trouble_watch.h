#pragma once
// Trouble reports: the port failing to answer, the gateway failing for
// longer than a set time, and a balance below a set figure. Each is logged
// once when it starts and once when it ends, and sent to the telephones
// ticked in the column "Тревога" (a failing gateway only once it is back);
// the tick never waits for any of it.

#include "reports_settings.h"
#include "seams.h"

#include <QDateTime>
#include <QObject>

class TForm1;

namespace kvelto::reports
{

class TroubleWatch final : public QObject
{
    Q_OBJECT

public:
    TroubleWatch(TForm1 &form, Clock &clock, const ReportsSettings &settings);

private:
    void onExchangeEnded(quint8 mode, bool answered);
    void onBalance(const QString &text);
    void onPortTrouble(bool failing);
    // Logs the text and sends it, behind LogStamp, to the column "Тревога".
    void report(const QString &text);

    TForm1 &form_;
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
