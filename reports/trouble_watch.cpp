#include "trouble_watch.h"

#include "control_groups.h"
#include "logline.h"
#include "mainform.h"
#include "report_words.h"

namespace kvelto::reports
{

namespace
{

QString portName(quint8 port)
{
    switch (port) {
    case lptio::PORT_LPT1: return QStringLiteral("$3BC");
    case lptio::PORT_LPT2: return QStringLiteral("$378");
    default: return QStringLiteral("$278");
    }
}

} // namespace

TroubleWatch::TroubleWatch(TForm1 &form, Clock &clock, const ReportsSettings &settings)
    : QObject(&form)
    , form_(form)
    , clock_(clock)
    , gatewayDownSeconds_(qint64(settings.gatewayDownMinutes) * 60)
    , balanceBelow_(settings.balanceBelow)
{
    connect(&form_, &TForm1::gatewayExchangeEnded, this, &TroubleWatch::onExchangeEnded);
    connect(&form_, &TForm1::portTroubleChanged, this, &TroubleWatch::onPortTrouble);
}

void TroubleWatch::onPortTrouble(bool failing)
{
    const QString port = portName(form_.SelectedPort());
    report(failing ? QStringLiteral("Порт %1 не отвечает").arg(port)
                   : QStringLiteral("Обращение к порту %1 восстановлено").arg(port));
}

void TroubleWatch::report(const QString &text)
{
    form_.EvLog(text, 0);
    const auto phones = phoneBoxes(*form_.form());
    const auto alarmColumn = smsBoxes(*form_.form())[2];
    for (std::size_t row = 0; row < phones.size(); ++row)
        if (alarmColumn[row]->isChecked())
            form_.SendSMS(phones[row]->maskedText(), form_.LogStamp + u' ' + text);
}

void TroubleWatch::onExchangeEnded(quint8 mode, bool answered)
{
    if (mode == smBalance && answered && balanceBelow_)
        onBalance(form_.balanceText());
    const QDateTime now = clock_.now();
    if (answered) {
        if (gatewayReported_)
            report(QStringLiteral("Соединение со шлюзом СМС восстановлено, перерыв %1")
                       .arg(durationWords(gatewayFailingSince_.secsTo(now))));
        gatewayFailingSince_ = {};
        gatewayReported_ = false;
        return;
    }
    if (gatewayFailingSince_.isNull())
        gatewayFailingSince_ = now;
    if (!gatewayReported_ && gatewayFailingSince_.secsTo(now) >= gatewayDownSeconds_) {
        gatewayReported_ = true;
        // Nothing can be sent now; the report goes out once it answers again.
        form_.EvLog(QStringLiteral("Шлюз СМС не отвечает с ") + logStamp(gatewayFailingSince_), 0);
    }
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
