#include "reports/trouble_watch.h"

#include "core/rules.h"

#include "common/logline.h"
#include "reports/report_words.h"

namespace kvelto::reports
{

TroubleWatch::TroubleWatch(AlarmPanel &panel, Clock &clock, const ReportsSettings &settings)
    : QObject(&panel)
    , panel_(panel)
    , clock_(clock)
    , gatewayDownSeconds_(qint64(settings.gatewayDownMinutes) * 60)
    , balanceBelow_(settings.balanceBelow)
{
    connect(&panel_, &AlarmPanel::gatewayExchangeEnded, this, &TroubleWatch::onExchangeEnded);
    connect(&panel_, &AlarmPanel::portTroubleChanged, this, &TroubleWatch::onPortTrouble);
}

void TroubleWatch::onPortTrouble(bool failing)
{
    const QString port = portText(panel_.selectedPort());
    report(failing ? QStringLiteral("Порт %1 не отвечает").arg(port)
                   : QStringLiteral("Обращение к порту %1 восстановлено").arg(port));
}

void TroubleWatch::report(const QString &text)
{
    panel_.log(text, 0);
    panel_.sendToColumn(SmsColumn::Alarm, u' ' + text);
}

std::optional<bool> TroubleWatch::gatewayDown() const
{
    if (!gatewayTried_)
        return std::nullopt;
    return gatewayReported_;
}

void TroubleWatch::onExchangeEnded(quint8 mode, bool answered)
{
    if (mode == smBalance && answered && balanceBelow_)
        onBalance(panel_.balance());
    judgeGateway(answered);
    gatewayTried_ = true;
    emit gatewayJudged(gatewayReported_);
}

void TroubleWatch::judgeGateway(bool answered)
{
    const QDateTime now = clock_.now();
    if (answered) {
        if (gatewayReported_)
            report(QStringLiteral("Соединение со шлюзом СМС восстановлено, перерыв %1")
                       .arg(durationWords(gatewayFailingSince_.secsTo(now))));
        gatewayFailingSince_ = {};
        gatewayReported_ = false;
        return;
    }
    if (gatewayFailingSince_.isNull() || !triedAllAlong())
        gatewayFailingSince_ = now;
    lastFailure_ = now;
    if (!gatewayReported_ && gatewayFailingSince_.secsTo(now) >= gatewayDownSeconds_) {
        gatewayReported_ = true;
        // Nothing can be sent now; the report goes out once it answers again.
        panel_.log(QStringLiteral("Шлюз СМС не отвечает с ") + logStamp(gatewayFailingSince_), 0);
    }
}

bool TroubleWatch::triedAllAlong() const
{
    if (gatewayReported_)
        return true; // an outage told lasts until an answer ends it
    // A message waiting since the last failure has been tried on the
    // outbox's back-off all the while; with none, nothing was tried, and the
    // gateway may have been fine in between.
    const SmsBacklog waiting = panel_.snapshot().unsent;
    return waiting.unsent > 0 && waiting.oldest <= lastFailure_;
}

void TroubleWatch::onBalance(const QString &text)
{
    const QString balance = leadingFigure(text);
    if (balance.isEmpty())
        return; // no figure, no news
    const bool low = *figure(balance) < *balanceBelow_;
    if (low == balanceLow_)
        return;
    balanceLow_ = low;
    report(low ? QStringLiteral("Низкий баланс шлюза СМС: ") + balance
               : QStringLiteral("Состояние баланса шлюза СМС восстановлено: ") + balance);
}

} // namespace kvelto::reports
