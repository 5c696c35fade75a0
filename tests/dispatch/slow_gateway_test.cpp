// Arming, an alarm and a disarm while the gateway takes its time over every
// exchange: the controller queues its messages and goes on at once, the
// 100 ms tick keeps running, and the messages reach the gateway in the order
// they were made, one exchange after another.
#include "controller/controller_harness.h"
#include "support/window_access.h"
#include "dispatch_fixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

constexpr std::chrono::milliseconds kGatewayDelay{300};

// How the slow gateway ends every exchange, and the log line that follows.
struct GatewayCase {
    const char *name;
    test::StubReply reply;
    QString outcome;
};

void PrintTo(const GatewayCase &c, std::ostream *os)
{
    *os << c.name;
}

test::StubReply slow(test::StubReply reply)
{
    reply.delay = kGatewayDelay;
    return reply;
}

const QStringList alarmLines
    = {"Нарушение шлейфов", "Сработал вход1 в режиме \"Вход\"", "Тревога", "Текст СМС: Вход1 "};

// Telephone field n as the harness fills it, "(90n)000-000n", in the digits
// the window sends (the client puts the 7 in front).
QString digitsOf(int n)
{
    return QStringLiteral("90%1").arg(n) + QStringLiteral("000000%1").arg(n);
}

const GatewayCase GatewayCases[] = {
    {"Answers", slow(answer("OK")), QStringLiteral("Необработан Результат OK")},
    {"Fails", slow(replyOfKind(test::StubReply::Kind::Close)), QStringLiteral("Ошибка в режиме 3")},
};

// Holds back the gateway thread until opened.
class Gate
{
public:
    Gate() = default;
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;

    void pass()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class SlowGatewayTest : public ControllerHarness, public ::testing::WithParamInterface<GatewayCase>
{
protected:
    // What had happened on the window's side when a request reached the gateway.
    struct Arrival {
        int ended; // exchanges the window had dealt with
        int ticks;
    };

    void SetUp() override
    {
        ControllerHarness::SetUp();
        ASSERT_NO_FATAL_FAILURE(startGateway(stub, gatewayHost));
    }

    void TearDown() override
    {
        firstAnswer.open();
        closeWithGateway(form, stub);
        ControllerHarness::TearDown();
    }

    // From here on the gateway notes, as each request arrives, how many
    // exchanges had ended and how many ticks had run, and holds its first
    // answer back until firstAnswer is opened.
    void watchGateway()
    {
        stub.setOnRequest([this](const test::StubRequest &) {
            bool first = false;
            {
                std::lock_guard lock(mutex);
                arrivals.push_back({ended.load(), ticks.load()});
                first = arrivals.size() == 1;
            }
            if (first)
                firstAnswer.pass();
        });
    }

    // Counts the ticks and the ended exchanges of the window from here on.
    void watchWindow()
    {
        QObject::connect(&form->panel(), &AlarmPanel::ticked, [this] { ++ticks; });
        // After the window's own handlers: an exchange counts once the window
        // has dealt with it.
        QObject::connect(form->SMSSend1.get(), &TSMSSend::OnDoneString, [this] { ++ended; });
        QObject::connect(form->SMSSend1.get(), &TSMSSend::OnError, [this] { ++ended; });
    }

    // The tick never waits for the gateway: two ticks more run while the
    // gateway's thread is held inside the first exchange; then it answers.
    void openGateway()
    {
        ASSERT_TRUE(arrived(1));
        int atArrival = 0;
        {
            std::lock_guard lock(mutex);
            atArrival = arrivals.front().ticks;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= atArrival + 2; }, kWaitMs))
            << "the tick stood still while the gateway held its exchange";
        firstAnswer.open();
    }

    // Some ticks ran while each request waited for its turn, and the count
    // requests came one at a time, each only once the one before it had
    // ended.
    void checkTurns(std::size_t count)
    {
        std::vector<Arrival> seen;
        {
            std::lock_guard lock(mutex);
            seen = arrivals;
        }
        ASSERT_EQ(seen.size(), count);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].ended, int(i));
            if (i > 0) {
                EXPECT_GT(seen[i].ticks, seen[i - 1].ticks);
            }
        }
    }

    // Waits until count requests have reached the gateway.
    bool arrived(std::size_t count)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return arrivals.size() >= count;
            },
            kWaitMs);
    }

    // Waits for the tick after this moment; false if none comes.
    bool nextTick()
    {
        const int seen = ticks;
        return QTest::qWaitFor([&] { return ticks > seen; }, kWaitMs);
    }

    test::StubGateway stub;
    Gate firstAnswer;
    std::atomic<int> ticks{0};
    std::atomic<int> ended{0};
    std::mutex mutex;
    std::vector<Arrival> arrivals;
};

TEST_P(SlowGatewayTest, AlarmAndDisarmGoOnAtOnceTheirMessagesFollowInOrder)
{
    const GatewayCase &gateway = GetParam();
    stub.setReply(answer("100.00"));
    start({.entryDelay = "0  Сек",
        .ticked = {"CheckBox12", "CheckBox13", "CheckBox22", "CheckBox23", "CheckBox32", "CheckBox33"}});
    ASSERT_TRUE(gatewaySettled(*form)); // the balance query of the start
    form->show();
    stub.setReply(gateway.reply);
    watchGateway();
    watchWindow();
    const qsizetype mark = logFileLines().size();
    const std::size_t before = stub.requestCount();

    form->Timer1.start();

    // No exit delay: the next tick arms, and the arming messages wait for
    // the gateway without holding anything up.
    QTest::mouseClick(controlsOf(*form)->ShapeProgMode, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SecurityState == stArmed; }, kWaitMs));
    EXPECT_EQ(newLogLines(), (QStringList{"Ставим под охрану", "Охрана включена"}));
    EXPECT_EQ(newSms(), (QStringList{"1: Охрана включена", "2: Охрана включена", "3: Охрана включена"}));
    EXPECT_EQ(form->SMSMode, smMessage);
    EXPECT_EQ(form->smsWaiting(), 2);

    // The door opens; no entry delay, so the alarm comes with the next tick.
    wiring().SetInputs(WiredPort, 0x01);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SecurityState == stAlarm; }, kWaitMs));
    EXPECT_EQ(newLogLines(), alarmLines);
    EXPECT_EQ(newSms(), (QStringList{"1: Тревога Вход1 ", "2: Тревога Вход1 ", "3: Тревога Вход1 "}));
    EXPECT_EQ(wiring().Control(WiredPort) & 0x08, 0) << "siren";
    EXPECT_EQ(form->smsWaiting(), 5);

    // Disarmed while every alarm message still waits: the state, the log and
    // the indicator change now, the port at the next tick, and the messages
    // of the disarm line up behind the alarm's.
    QTest::mouseClick(controlsOf(*form)->ShapeProgMode, Qt::LeftButton);
    EXPECT_EQ(form->SecurityState, stDisarmed);
    checkStateShown();
    EXPECT_EQ(newLogLines(), QStringList{"Снятие с охраны"});
    EXPECT_EQ(newSms(), (QStringList{"1: Снятие с охраны", "2: Снятие с охраны", "3: Снятие с охраны"}));
    EXPECT_EQ(form->smsWaiting(), 8);
    ASSERT_TRUE(nextTick());
    EXPECT_TRUE(wiring().Control(WiredPort) == 0x2A || wiring().Control(WiredPort) == 0x2B)
        << std::hex << wiring().Control(WiredPort);

    // The balance and the test message are not asked for while messages wait.
    QTest::mouseDClick(controlsOf(*form)->LabelBalans, Qt::LeftButton);
    QTest::mouseClick(controlsOf(*form)->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(form->smsWaiting(), 8);

    ASSERT_NO_FATAL_FAILURE(openGateway());
    ASSERT_TRUE(gatewaySettled(*form));
    checkTurns(9);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), before + 9);

    // Telephones 1 to 3 for each event, the events in the order they came.
    const QString stamp = logStamp(clock.time);
    QStringList sendLines;
    for (const QString text : {" Охрана включена", " Тревога Вход1 ", " Снятие с охраны"}) {
        for (int n = 1; n <= 3; ++n) {
            const QString digits = digitsOf(n);
            const std::size_t i = before + sendLines.size();
            EXPECT_EQ(requests[i].target, sendTarget("", "", "7" + digits.toStdString(), stamp + text)) << i;
            sendLines << digits + QStringLiteral("  ") + stamp + text;
        }
    }
    // The first message went out at once, each of the others after the
    // outcome of the one before; the gateway held the first answer until
    // after the disarm.
    QStringList expectedLog = QStringList{"Ставим под охрану", "Охрана включена", sendLines.first()}
        + alarmLines + QStringList{"Снятие с охраны"};
    for (const QString &line : sendLines.mid(1))
        expectedLog << gateway.outcome << line;
    expectedLog << gateway.outcome;
    EXPECT_EQ(withoutStamps(logFileLines().mid(mark)), expectedLog);
    EXPECT_EQ(form->SecurityState, stDisarmed);
}

TEST_P(SlowGatewayTest, AnAlarmWhileTheStartBalanceIsPendingGoesOutRightAfterIt)
{
    const GatewayCase &gateway = GetParam();
    stub.setReply(slow(answer("123.45")));
    watchGateway();
    const std::size_t before = stub.requestCount();
    start({.modes = {"", "", "", "Всегда"}, .ticked = {"CheckBox41", "CheckBox42"}});
    // The balance query of the start has reached the gateway, which holds
    // its answer; the messages get the case's reply.
    ASSERT_TRUE(arrived(1));
    stub.setReply(gateway.reply);
    EXPECT_EQ(form->SMSMode, smBalance);
    watchWindow();
    const qsizetype mark = logFileLines().size();

    form->Timer1.start();

    // A fire loop opens while disarmed: the alarm is raised at once and its
    // messages wait behind the balance query.
    wiring().SetInputs(WiredPort, 0x08);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SecurityState == stAlwaysAlarm; }, kWaitMs));
    const QStringList fireLines = {"В режиме \"Всегда\" сработал Вход4 ", "Тревога", "Текст СМС: Вход4 "};
    EXPECT_EQ(newLogLines(), fireLines);
    EXPECT_EQ(newSms(), (QStringList{"1: Тревога Вход4 ", "2: Тревога Вход4 "}));
    EXPECT_EQ(form->SMSMode, smBalance);
    EXPECT_EQ(form->smsWaiting(), 2);

    // Meanwhile the siren chirps and the red lamp burns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wiring().Control(WiredPort) == 0x21; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wiring().Control(WiredPort) == 0x29; }, kWaitMs));
    EXPECT_EQ(form->smsWaiting(), 2);

    ASSERT_NO_FATAL_FAILURE(openGateway());
    ASSERT_TRUE(gatewaySettled(*form));
    checkTurns(3);
    EXPECT_EQ(controlsOf(*form)->LabelBalans->text(), QStringLiteral("123.45"));

    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), before + 3);
    EXPECT_EQ(requests[before].target, "/sys/balance.php?login=&psw=");
    const QString message = logStamp(clock.time) + QStringLiteral(" Тревога Вход4 ");
    QStringList expectedLog = fireLines + QStringList{"Результат 123.45"};
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(requests[before + n].target, sendTarget("", "", "7" + digitsOf(n).toStdString(), message))
            << n;
        expectedLog << digitsOf(n) + QStringLiteral("  ") + message << gateway.outcome;
    }
    EXPECT_EQ(withoutStamps(logFileLines().mid(mark)), expectedLog);
    EXPECT_EQ(form->SecurityState, stAlwaysAlarm);
}

INSTANTIATE_TEST_SUITE_P(Gateway, SlowGatewayTest, ::testing::ValuesIn(GatewayCases),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
