// Notifications, balance and test message through the gateway client.
#include "mainform.h"

#include "ui_mainform.h"

void TForm1::SendSMS(const QString &PhoneText, const QString &Msg)
{
    emit smsQueued(PhoneText, Msg);
}
