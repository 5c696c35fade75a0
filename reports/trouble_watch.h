#pragma once
// Trouble reports: the port failing to answer, the gateway failing for
// longer than a set time (tried all that time: two failures with nothing
// tried between them are no outage), and a balance below a set figure. Each is logged
// once when it starts and once when it ends, and sent to the telephones
// ticked in the column "Тревога" (a failing gateway only once it is back);
// the tick never waits for any of it.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "reports/reports_settings.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace kvelto::reports
{

class TroubleWatch final : public QObject
{
    Q_OBJECT

public:
    // A child of the panel.
    TroubleWatch(AlarmPanel &panel, Clock &clock, const ReportsSettings &settings);

    // Whether the gateway is in an outage as these reports count one: from
    // the "Шлюз СМС не отвечает с …" line to the answer that ends it. None
    // before the first exchange has ended.
    std::optional<bool> gatewayDown() const;

signals:
    // The judgement after every gateway exchange that ended, changed or not.
    void gatewayJudged(bool down);

private:
    void onExchangeEnded(quint8 mode, bool answered);
    void judgeGateway(bool answered);
    void onBalance(const QString &text);
    void onPortTrouble(bool failing);
    // Logs the text and sends it, behind LogStamp, to the column "Тревога".
    void report(const QString &text);

    AlarmPanel &panel_;
    Clock &clock_;
    const qint64 gatewayDownSeconds_;
    const std::optional<double> balanceBelow_;
    // Whether the gateway was tried all the time since the last failure, so
    // that the failures since gatewayFailingSince_ are one outage.
    bool triedAllAlong() const;

    // The first exchange without answer of an outage: of the failures since
    // the last answer, the first after which the gateway was tried all the
    // time; null while the gateway answers.
    QDateTime gatewayFailingSince_;
    QDateTime lastFailure_;
    bool gatewayReported_ = false;
    bool gatewayTried_ = false; // an exchange has ended
    bool balanceLow_ = false;
};

} // namespace kvelto::reports
