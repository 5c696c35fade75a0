#pragma once
// The daily message: at a set time of day, "<LogStamp> Kvelto на связи:
// <state in words>, баланс <balance>" to the telephones a setting lists, so
// that a gateway account or SIM that has gone silent is noticed before an
// alarm needs it. The balance is asked for first when the gateway is free.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTime>
#include <QTimer>

namespace kvelto::reports
{

class DailyMessage final : public QObject
{
    Q_OBJECT

public:
    // Starts counting once the panel has started; a child of the panel.
    DailyMessage(AlarmPanel &panel, Clock &clock, QTime at, QList<int> rows);

    // Fired at the time of the next message; tests move their clock and
    // call due themselves.
    QTimer timer;
    void due();
    QDateTime nextAt() const { return next_; }

private:
    void arm();
    void onExchangeEnded(quint8 mode, bool answered);
    void send();

    AlarmPanel &panel_;
    Clock &clock_;
    const QTime at_;
    const QList<int> rows_;
    QDateTime next_;
    bool awaitingBalance_ = false;
};

} // namespace kvelto::reports
