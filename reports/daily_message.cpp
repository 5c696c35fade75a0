#include "reports/daily_message.h"

#include "core/rules.h"

#include "reports/report_words.h"

namespace kvelto::reports
{

DailyMessage::DailyMessage(AlarmPanel &panel, Clock &clock, QTime at, QList<int> rows)
    : QObject(&panel)
    , panel_(panel)
    , clock_(clock)
    , at_(at)
    , rows_(std::move(rows))
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &DailyMessage::due);
    connect(&panel_, &AlarmPanel::startedUp, this, [this] {
        if (next_.isNull()) {
            next_ = reports::nextAt(clock_.now(), at_);
            arm();
        }
    });
    connect(&panel_, &AlarmPanel::gatewayExchangeEnded, this, &DailyMessage::onExchangeEnded);
}

void DailyMessage::arm()
{
    // A timer runs on its own time, the clock may be set anew meanwhile: it
    // wakes at least hourly to look again.
    constexpr qint64 hourMs = 3600 * 1000;
    timer.start(int(std::clamp<qint64>(clock_.now().msecsTo(next_), 0, hourMs)));
}

void DailyMessage::due()
{
    if (next_.isNull())
        return;
    const QDateTime now = clock_.now();
    if (now < next_) {
        arm();
        return;
    }
    next_ = reports::nextAt(now, at_);
    arm();
    if (awaitingBalance_)
        return;
    // The freshest balance, if the gateway is free to tell it.
    if (panel_.requestBalance())
        awaitingBalance_ = true;
    else
        send();
}

void DailyMessage::onExchangeEnded(quint8 mode, bool)
{
    if (!awaitingBalance_ || mode != smBalance)
        return;
    awaitingBalance_ = false;
    send();
}

void DailyMessage::send()
{
    panel_.log(QStringLiteral("Ежедневное сообщение о связи"), 0);
    const QString text = panel_.logStamp() + QStringLiteral(" Kvelto на связи: ")
        + stateWords(panel_.securityState()) + QStringLiteral(", баланс ") + panel_.balance();
    panel_.sendToRows(rows_, text);
}

} // namespace kvelto::reports
