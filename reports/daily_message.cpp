#include "daily_message.h"

#include "control_groups.h"
#include "mainform.h"
#include "report_words.h"

namespace kvelto::reports
{

DailyMessage::DailyMessage(TForm1 &form, Clock &clock, QTime at, QList<int> rows)
    : QObject(&form)
    , form_(form)
    , clock_(clock)
    , at_(at)
    , rows_(std::move(rows))
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &DailyMessage::due);
    connect(&form_, &TForm1::startedUp, this, [this] {
        if (next_.isNull()) {
            next_ = reports::nextAt(clock_.now(), at_);
            arm();
        }
    });
    connect(&form_, &TForm1::gatewayExchangeEnded, this, &DailyMessage::onExchangeEnded);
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
    form_.GetBalance();
    if (form_.SMSMode == smBalance)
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
    form_.EvLog(QStringLiteral("Ежедневное сообщение о связи"), 0);
    const QString text = form_.LogStamp + QStringLiteral(" Kvelto на связи: ")
        + TForm1::stateWords(form_.SecurityState) + QStringLiteral(", баланс ") + form_.balanceText();
    const auto phones = phoneBoxes(*form_.form());
    for (const int row : rows_)
        form_.SendSMS(phones[std::size_t(row - 1)]->maskedText(), text);
}

} // namespace kvelto::reports
