// Trouble reports told by the test's clock: a gateway that fails for longer
// than the set time, and a balance below the set figure; each logged once as
// it starts and once as it ends, the ends sent to the column "Тревога".
#include "lptio/device_only_system.h"
#include "support/window_access.h"
#include "outbox/outbox_fixture.h"
#include "reports/trouble_watch.h"

#include <QRegularExpression>

#include <atomic>
#include <cerrno>

using namespace kvelto;
using namespace kvelto::testing;
using namespace std::chrono_literals;

namespace
{

// The port file behind a device that can stop answering, as a parallel port
// driver does when its device is gone: every request fails.
class UnpluggablePort final : public lptio::DeviceOnlySystem
{
public:
    explicit UnpluggablePort(std::unique_ptr<lptio::TLptSystem> port)
        : port_(std::move(port))
        , device_(port_->OpenDevice(""))
    {
    }

    std::atomic<bool> unplugged{false};

    lptio::THandle OpenDevice(const char *) override { return DEVICE_HANDLE; }
    void CloseDevice(lptio::THandle) override { }
    bool DeviceControl(lptio::THandle, std::uint32_t code, lptio::TPortPair *pairs, std::uint32_t bytes,
        std::uint32_t &returned) override
    {
        if (!unplugged)
            return port_->DeviceControl(device_, code, pairs, bytes, returned);
        returned = 0;
        FLastError = EIO;
        return false;
    }

private:
    std::unique_ptr<lptio::TLptSystem> port_;
    lptio::THandle device_;
};

class TroubleTest : public OutboxTest
{
protected:
    void open(reports::ReportsSettings settings)
    {
        openWindow({},
            [this, settings](TForm1 &window) { new reports::TroubleWatch(window.panel(), clock, settings); });
        controlsOf(*form)->CheckBox32->setChecked(true);
    }
};

// A gateway gone for two minutes in the middle of an alarm of a fire loop,
// on the test's clock: the tick goes on, the head message is tried again
// after every back-off, and once the gateway is back every message arrives
// once, in the order made, the report of the outage last.
TEST_F(TroubleTest, AGatewayGoneForTwoMinutesDuringAnAlarmGetsEveryMessageOnceInOrder)
{
    constexpr int WiredPort = 3; // "$278"
    // Telephones 1 and 2 hear of the fire alarm, telephone 1 (always) of the
    // disarm and of troubles.
    openWindow({.backoffLimit = 5s}, [this](TForm1 &window) {
        new reports::TroubleWatch(window.panel(), clock, {.gatewayDownMinutes = 1});
    });
    form->Timer1.stop(); // the test is the clock of the tick
    Ui::TForm1 *ui = controlsOf(*form);
    ui->ModeIn4->setEditText(QStringLiteral("Снятие")); // input 3
    ui->ModeIn5->setEditText(QStringLiteral("Всегда")); // input 4
    ui->CheckBox41->setChecked(true);
    ui->CheckBox42->setChecked(true);
    const auto tick = [&](int count = 1) {
        for (int i = 0; i < count; ++i)
            form->Timer1Timer();
    };
    wiring().SetInputs(WiredPort, 0x04); // the disarming contact open, the fire loop closed
    tick();
    const std::uint16_t gatewayPort = stub.port();
    stub.stop();
    const QDateTime down = clock.time;

    wiring().SetInputs(WiredPort, 0x0C); // the fire loop opens
    tick();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(logTexts().contains(QStringLiteral("Текст СМС: Вход4 ")));
    ASSERT_TRUE(logTexts().contains(QStringLiteral("Ошибка в режиме 3")));
    wiring().SetInputs(WiredPort, 0x08); // disarmed by the contact, the loop still open
    tick();
    ASSERT_TRUE(logTexts().contains(QStringLiteral("Снятие с охраны")));

    // Two minutes without a gateway; the tick goes on all the while.
    while (down.secsTo(clock.time) < 120) {
        passBackoff();
        ASSERT_TRUE(idle());
        tick();
    }
    QList<int> control; // a second of ticks: disarmed, the green lamp flashes
    for (int i = 0; i < 10; ++i) {
        tick();
        control << wiring().Control(WiredPort);
    }
    EXPECT_TRUE(control.contains(0x2A));
    ASSERT_TRUE(stub.start(gatewayPort)) << stub.error();
    stub.setReply(answer("OK"));
    passBackoff();
    ASSERT_TRUE(idle());

    const QString recovered = QStringLiteral("Соединение со шлюзом СМС восстановлено, перерыв 2 мин");
    EXPECT_TRUE(logTexts().contains(recovered));
    // The alarm's first message was tried while the gateway was away; every
    // message arrived once it was back, once each, in the order made.
    EXPECT_EQ(sent(),
        (QStringList{"79110000001| Тревога Вход4 ", "79120000002| Тревога Вход4 ",
            "79110000001| Снятие с охраны", "79110000001| " + recovered}));
    const QStringList lines = logTexts();
    const qsizetype retries
        = lines.filter(QRegularExpression("^Повторная отправка №\\d+ на 9110000001 в ")).size();
    EXPECT_GE(retries, 20);
    EXPECT_EQ(lines.count(QStringLiteral("Ошибка в режиме 3")), retries);
    EXPECT_EQ(lines.filter(QRegularExpression("^Шлюз СМС не отвечает с ")).size(), 1);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(TroubleTest, AGatewayDownLongerThanTheSetTimeIsLoggedOnceAndReportedWhenBack)
{
    open({.gatewayDownMinutes = 2});
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    form->SendSMS(phoneText(3), QStringLiteral("05.03.2024  07:09:03 Охрана включена"));
    ASSERT_TRUE(idle());
    // Failures at 07:09:03, :13, :43, 07:10:43; at 07:12:43 two minutes are past.
    for (int retry = 0; retry < 3; ++retry) {
        passBackoff();
        ASSERT_TRUE(idle());
    }
    EXPECT_EQ(logTexts().count("Шлюз СМС не отвечает с 05.03.2024  07:09:03"), 0);
    passBackoff();
    ASSERT_TRUE(idle());
    EXPECT_EQ(clock.time.time(), QTime(7, 12, 43));
    EXPECT_EQ(logTexts().count("Шлюз СМС не отвечает с 05.03.2024  07:09:03"), 1);
    // A balance query fails as well; still told once.
    form->LabelBalansDblClick();
    ASSERT_TRUE(idle());
    passBackoff();
    ASSERT_TRUE(idle());
    EXPECT_EQ(logTexts().count("Шлюз СМС не отвечает с 05.03.2024  07:09:03"), 1);
    EXPECT_EQ(sent().size(), 6);

    // Back at 07:27:43, after waits of 5 and 10 min: the message that
    // waited, then the report.
    stub.setReply(answer("OK"));
    const qsizetype mark = logTexts().size();
    passBackoff();
    ASSERT_TRUE(idle());
    EXPECT_EQ(clock.time.time(), QTime(7, 27, 43));
    const QString report = QStringLiteral("Соединение со шлюзом СМС восстановлено, перерыв 18 мин");
    const QString message = QStringLiteral("05.03.2024  07:27:43 ") + report;
    EXPECT_EQ(logSince(mark),
        (QStringList{"9130000003  05.03.2024  07:09:03 Охрана включена", "Необработан Результат OK", report,
            "9110000001  " + message, "Необработан Результат OK", "9120000002  " + message,
            "Необработан Результат OK"}));
}

// Two short failures further apart than the set time, nothing tried in
// between (the gateway may well have been fine): no outage. The failures of
// a message the outbox kept trying are one, from its first failure.
TEST_F(TroubleTest, TwoShortFailuresWithNothingTriedBetweenAreNoOutage)
{
    open({.gatewayDownMinutes = 2});
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    form->LabelBalansDblClick(); // fails at 07:09:03
    ASSERT_TRUE(idle());
    ASSERT_TRUE(logTexts().contains(QStringLiteral("Ошибка в режиме 1")));

    clock.time = clock.time.addSecs(3 * 60);
    form->SendSMS(phoneText(3), QStringLiteral("05.03.2024  07:12:03 Охрана включена")); // fails at 07:12:03
    ASSERT_TRUE(idle());
    passBackoff(); // 07:12:13, fails again
    ASSERT_TRUE(idle());
    EXPECT_EQ(logTexts().filter(QRegularExpression("^Шлюз СМС не отвечает с ")), QStringList());
    stub.setReply(answer("OK"));
    passBackoff();
    ASSERT_TRUE(idle());
    EXPECT_EQ(
        logTexts().filter(QRegularExpression("^Соединение со шлюзом СМС восстановлено")), QStringList());
    EXPECT_EQ(sent().last(), QStringLiteral("79130000003| Охрана включена"));
    EXPECT_TRUE(stored().isEmpty());

    // Once more the same way, now with the message failing for the set time.
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    clock.time = clock.time.addSecs(10 * 60);
    form->LabelBalansDblClick(); // fails at 07:22:43
    ASSERT_TRUE(idle());
    clock.time = clock.time.addSecs(3 * 60);
    const QDateTime firstTry = clock.time; // 07:25:43
    form->SendSMS(phoneText(3), QStringLiteral("05.03.2024  07:25:43 Снятие с охраны"));
    ASSERT_TRUE(idle());
    while (firstTry.secsTo(clock.time) < 2 * 60) {
        passBackoff();
        ASSERT_TRUE(idle());
    }
    EXPECT_EQ(logTexts().filter(QRegularExpression("^Шлюз СМС не отвечает с ")),
        QStringList{"Шлюз СМС не отвечает с 05.03.2024  07:25:43"});
}

TEST_F(TroubleTest, ABalanceBelowTheFigureIsReportedOnceAndItsEndToo)
{
    open({.balanceBelow = 50.0});
    struct Step {
        const char *answer;
        const char *report; // nullptr: none
    };
    const Step steps[] = {
        {"120.00", nullptr},
        {"12.30 руб.", "Низкий баланс шлюза СМС: 12.30"},
        {"10", nullptr},
        {"ERROR = 2 (auth)", nullptr},
        {"49,99", nullptr},
        {"50", "Состояние баланса шлюза СМС восстановлено: 50"},
        {"75.5", nullptr},
    };
    for (const Step &step : steps) {
        stub.setReply(answer(toCp1251(QString::fromUtf8(step.answer)).toStdString()));
        const qsizetype mark = logTexts().size();
        const QStringList before = sent();
        form->LabelBalansDblClick();
        ASSERT_TRUE(idle());
        QStringList expected{
            "Запрос баланса", "SMSMode 1", QStringLiteral("Результат ") + QString::fromUtf8(step.answer)};
        QStringList messages;
        if (step.report) {
            const QString report = QString::fromUtf8(step.report);
            expected << report << "9110000001  05.03.2024  07:09:03 " + report
                     << "Необработан Результат " + QString::fromUtf8(step.answer)
                     << "9120000002  05.03.2024  07:09:03 " + report
                     << "Необработан Результат " + QString::fromUtf8(step.answer);
            messages << "79110000001| " + report << "79120000002| " + report;
        }
        EXPECT_EQ(logSince(mark), expected) << step.answer;
        EXPECT_EQ(sent().mid(before.size()), messages) << step.answer;
    }
}

TEST_F(TroubleTest, APortThatStopsAnsweringIsToldOnceWhileTheTickGoesOnAndItsReturnToo)
{
    UnpluggablePort *port = nullptr;
    adjust = [&](Environment &env) {
        auto unpluggable = std::make_unique<UnpluggablePort>(std::move(env.portSystem));
        port = unpluggable.get();
        env.portSystem = std::move(unpluggable);
    };
    open({});
    form->Timer1.stop(); // the test is the clock of the tick
    stub.setReply(answer("OK"));
    const auto tick = [&](int count) {
        for (int i = 0; i < count; ++i)
            form->Timer1Timer();
    };
    tick(3);

    port->unplugged = true;
    const qsizetype mark = logTexts().size();
    const quint8 phase = form->TickPhase;
    tick(25);
    EXPECT_EQ(form->TickPhase, (phase + 25) % 10);
    ASSERT_TRUE(idle());
    const QString trouble = QStringLiteral("Порт $278 не отвечает");
    EXPECT_EQ(logSince(mark),
        (QStringList{trouble, "9110000001  05.03.2024  07:09:03 " + trouble, "Необработан Результат OK",
            "9120000002  05.03.2024  07:09:03 " + trouble, "Необработан Результат OK"}));

    port->unplugged = false;
    const qsizetype back = logTexts().size();
    tick(25);
    ASSERT_TRUE(idle());
    const QString end = QStringLiteral("Обращение к порту $278 восстановлено");
    EXPECT_EQ(logSince(back),
        (QStringList{end, "9110000001  05.03.2024  07:09:03 " + end, "Необработан Результат OK",
            "9120000002  05.03.2024  07:09:03 " + end, "Необработан Результат OK"}));
    EXPECT_EQ(wiring().Control(3) & ~0x01, 0x2A); // "$278" is port 3 of the file
}

} // namespace
