// The daily message at its time of day, told by the test's clock: the
// balance asked for first, then the state and balance to the listed
// telephones, through the outbox to the stand-in gateway.
#include "reports/daily_message.h"
#include "outbox/outbox_fixture.h"

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

class DailyMessageTest : public OutboxTest
{
protected:
    void openWith(QTime at, QList<int> rows)
    {
        openWindow({}, [this, at, rows](TForm1 &window) {
            daily = new reports::DailyMessage(window.panel(), clock, at, rows);
        });
    }

    reports::DailyMessage *daily = nullptr;
};

TEST_F(DailyMessageTest, GoesAtItsTimeSetAMinuteAheadAndAgainTheNextDay)
{
    // 07:09:03 now, the message at 07:10 to telephones 1 and 3.
    openWith(QTime(7, 10), {1, 3});
    EXPECT_EQ(daily->nextAt(), QDateTime(clock.time.date(), QTime(7, 10)));
    EXPECT_TRUE(daily->timer.isActive());
    stub.setReply(answer("250.00"));
    const std::size_t requests = stub.requestCount();

    // Not a second early.
    clock.time = QDateTime(clock.time.date(), QTime(7, 9, 59));
    daily->due();
    ASSERT_TRUE(idle());
    EXPECT_EQ(stub.requestCount(), requests);
    EXPECT_TRUE(daily->timer.isActive());

    clock.time = QDateTime(clock.time.date(), QTime(7, 10));
    const qsizetype mark = logTexts().size();
    daily->due();
    ASSERT_TRUE(idle());
    const QString message = QStringLiteral("05.03.2024  07:10:00 Kvelto на связи: Без охраны, баланс 250.00");
    EXPECT_EQ(logSince(mark),
        (QStringList{"Запрос баланса", "SMSMode 1", "Результат 250.00", "Ежедневное сообщение о связи",
            "9110000001  " + message, "Необработан Результат 250.00", "9130000003  " + message,
            "Необработан Результат 250.00"}));
    const auto all = stub.requests();
    ASSERT_EQ(all.size(), requests + 3);
    EXPECT_EQ(all[requests].target, "/sys/balance.php?login=&psw=");
    EXPECT_EQ(sentMessage(all[requests + 1].target)->text, message);
    EXPECT_EQ(sentMessage(all[requests + 2].target)->phones, "79130000003");
    EXPECT_EQ(daily->nextAt(), QDateTime(QDate(2024, 3, 6), QTime(7, 10)));

    // The next day, in the alarm state, with the gateway failing: the
    // message says so, with the balance last known, and waits in the outbox.
    form->AlarmText = QStringLiteral("Вход1 ");
    form->Anxiety();
    ASSERT_TRUE(idle());
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    clock.time = daily->nextAt();
    daily->due();
    ASSERT_TRUE(idle());
    const QStringList stored = [&] {
        QStringList texts;
        for (const outbox::StoredSms &sms : this->stored())
            texts << sms.msg;
        return texts;
    }();
    EXPECT_EQ(stored,
        (QStringList{"06.03.2024  07:10:00 Kvelto на связи: Тревога, баланс 250.00",
            "06.03.2024  07:10:00 Kvelto на связи: Тревога, баланс 250.00"}));
}

TEST_F(DailyMessageTest, AGatewayBusyWithAMessageGetsNoBalanceQueryTheLastBalanceIsTold)
{
    openWith(QTime(7, 10), {2});
    stub.setReply(replyOfKind(test::StubReply::Kind::Silent));
    form->SendSMS(phoneText(1), QStringLiteral("05.03.2024  07:09:03 Охрана включена"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SMSMode == smMessage; }, kWaitMs));
    clock.time = daily->nextAt();
    const qsizetype mark = logTexts().size();
    daily->due();
    EXPECT_EQ(logSince(mark), QStringList{"Ежедневное сообщение о связи"});
    ASSERT_TRUE(writer.waitUntilDone(kWaitMs));
    ASSERT_EQ(stored().size(), 2);
    EXPECT_EQ(stored().at(1).msg,
        QStringLiteral("05.03.2024  07:10:00 Kvelto на связи: Без охраны, баланс 100.00"));
    EXPECT_EQ(stored().at(1).phoneText, phoneText(2));
}

} // namespace
