// Notifications, balance and test message through the gateway client.
#include "app/mainform.h"

#include "app/form_panel.h"

#include "common/codepage.h"
#include "common/logline.h"
#include "ui_mainform.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include <functional>

namespace
{

// Labels have no click signals: this turns one kind of mouse event on a
// label into a call, leaving the event to the label as well.
class LabelMouseHook final : public QObject
{
public:
    LabelMouseHook(QLabel *label, QEvent::Type type, std::function<void()> action)
        : QObject(label)
        , type_(type)
        , action_(std::move(action))
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == type_ && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const auto *label = static_cast<QWidget *>(watched);
            // A release counts as a click only over the label.
            if (type_ != QEvent::MouseButtonRelease
                || label->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                action_();
        }
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> action_;
};

bool isDecimalDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

void TForm1::setUpDispatch(const kvelto::GatewaySettings &gateway)
{
    setSmsQueue(std::make_unique<kvelto::MemorySmsQueue>());
    SMSSend1 = std::make_unique<kvelto::TSMSSend>();
    SMSSend1->useGateway(gateway);
    sender_ = gateway.sender;
    SMSSend1->SMSSender = sender_;
    SMSSend1->SMSCost = u'0';
    SMSSend1->SMSLog = false;
    connect(SMSSend1.get(), &kvelto::TSMSSend::OnDoneString, this, &TForm1::SMSSend1DoneString);
    connect(SMSSend1.get(), &kvelto::TSMSSend::OnError, this, &TForm1::SMSSend1Error);

    // The gateway's answer is shown as it came, never as markup.
    ui->LabelBalans->setTextFormat(Qt::PlainText);
    ui->LabelBalans->setText(balance_);
    ui->Label9->setToolTip(gateway.registrationLink);
    new LabelMouseHook(ui->Label9, QEvent::MouseButtonRelease, [this] { Label9Click(ui->Label9); });
    new LabelMouseHook(ui->LabelBalans, QEvent::MouseButtonDblClick, [this] { LabelBalansDblClick(); });
}

void TForm1::setSmsQueue(std::unique_ptr<kvelto::SmsQueue> queue)
{
    smsQueue_ = std::move(queue);
    connect(smsQueue_.get(), &kvelto::SmsQueue::takeable, this, &TForm1::sendNextSMS);
    connect(smsQueue_.get(), &kvelto::SmsQueue::backlogChanged, this, &TForm1::noteBacklog);
    noteBacklog();
}

bool TForm1::smsPending() const
{
    // The client stays busy until its answer handler has returned.
    return SMSMode != kvelto::smIdle || smsQueue_->hasDue() || SMSSend1->busy();
}

void TForm1::SendSMS(const QString &PhoneText, const QString &Msg)
{
    emit smsQueued(PhoneText, Msg);
    smsQueue_->add({PhoneText, Msg}, sendingAlarm_);
    sendNextSMS();
}

void TForm1::sendNextSMS()
{
    if (dispatchClosed_ || SMSMode != kvelto::smIdle || !smsQueue_->canTake())
        return;
    if (SMSSend1->busy()) {
        // Called from inside the client's completion, which would drop a new
        // request: go on once it has returned.
        QMetaObject::invokeMethod(this, &TForm1::sendNextSMS, Qt::QueuedConnection);
        return;
    }
    const kvelto::QueuedSms next = smsQueue_->take();
    startMessage(next.phoneText, next.msg);
    queuedInFlight_ = true;
}

void TForm1::logUnsentMessages()
{
    for (const QString &line : smsQueue_->closingLines())
        EvLog(line, 1);
}

void TForm1::closeDispatch()
{
    logUnsentMessages();
    // An exchange in flight still ends as usual, so the queue learns how;
    // only its log line, after the exit line, is not written.
    dispatchClosed_ = true;
}

void TForm1::copyAccount()
{
    SMSSend1->SMSUser = ui->EditLogin->text();
    SMSSend1->SMSPassword = ui->EditPassword->text();
}

void TForm1::startMessage(const QString &PhoneText, const QString &Msg)
{
    copyAccount();
    SMSSend1->SMSCost = u'1';
    SMSSend1->SMSSender = sender_;
    const QString phone = CheckPhones(PhoneText);
    SMSSend1->SendText(phone, Msg);
    EvLog(phone + QStringLiteral("  ") + Msg, 1);
    SMSMode = kvelto::smMessage;
}

void TForm1::GetBalance()
{
    // A waiting notification goes before the balance.
    if (smsPending())
        return;
    EvLog(QStringLiteral("Запрос баланса"), 0);
    copyAccount();
    SMSSend1->RequestBalance();
    SMSMode = kvelto::smBalance;
    EvLog(QStringLiteral("SMSMode ") + QString::number(SMSMode), 0);
}

void TForm1::BitBtn1Click()
{
    if (smsPending())
        return;
    startMessage(ui->MaskEditTestPhone->maskedText(), ui->EditTestText->text());
    queuedInFlight_ = false;
}

QString TForm1::CheckPhones(const QString &PhoneText)
{
    return kvelto::telephoneDigits(PhoneText);
}

void TForm1::LabelBalansDblClick()
{
    GetBalance();
}

void TForm1::Label9Click(QObject *Sender)
{
    const auto *label = qobject_cast<QLabel *>(Sender);
    if (!label)
        return;
    // Only a web page is opened, never a file or a program.
    const QUrl link(label->toolTip().trimmed(), QUrl::StrictMode);
    const QString scheme = link.scheme().toLower();
    if (!link.isValid() || link.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return;
    QDesktopServices::openUrl(link);
}

void TForm1::SMSSend1DoneString(kvelto::TSMSSend *, const QByteArray &Result)
{
    // The password that went out, and the one in the box now.
    const QString result = kvelto::ShownAnswer(
        Result, SMSSend1->answerCut(), {SMSSend1->SMSPassword, ui->EditPassword->text()});
    if (SMSMode == kvelto::smBalance) {
        const bool figure = !result.isEmpty() && isDecimalDigit(result.front());
        balance_ = figure ? result : QStringLiteral("?");
        ui->LabelBalans->setText(balance_);
        snapshotDirty_ = true;
        emit panel_->balanceChanged(balance_);
        settle();
        EvLog(QStringLiteral("Результат ") + kvelto::asOneLine(result), 5);
    } else {
        EvLog(QStringLiteral("Необработан Результат ") + kvelto::asOneLine(result), 5);
    }
    endExchange(true);
}

void TForm1::SMSSend1Error(kvelto::TSMSSend *)
{
    EvLog(QStringLiteral("Ошибка в режиме ") + QString::number(SMSMode), 5);
    emit panel_->gatewayFailed(SMSMode, SMSSend1->failure().kind == kvelto::GatewayFailure::NoGateway,
        kvelto::failureWords(SMSSend1->failure()));
    endExchange(false);
}

void TForm1::endExchange(bool answered)
{
    const quint8 mode = SMSMode;
    SMSMode = kvelto::smIdle;
    if (mode == kvelto::smMessage && queuedInFlight_) {
        queuedInFlight_ = false;
        smsQueue_->ended(
            {answered, !answered && SMSSend1->answerOverdue(), SMSSend1->exchangeTimeoutMs() / 1000});
    }
    emit panel_->gatewayExchangeEnded(mode, answered);
    sendNextSMS();
}
