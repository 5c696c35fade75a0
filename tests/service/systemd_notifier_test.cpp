// The service manager's watchdog hears from the tick, spaced by a quarter
// of the interval the manager keeps, on a clock the test moves: a tick that
// stops sends nothing more however long the clock runs. On a real datagram
// socket as NOTIFY_SOCKET.
#include "service/systemd_notifier.h"
#include "support/fake_panel.h"
#include "support/notify_listener.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace std::chrono_literals;

namespace
{

class SystemdNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(listener.ok());
        qputenv("NOTIFY_SOCKET", QFile::encodeName(listener.path()));
        qunsetenv("WATCHDOG_PID");
    }
    void TearDown() override
    {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
    }

    // Ticks every 100 ms of the clock for the given time (the fake panel's
    // own "ticked" is the table of its ticked boxes).
    void tickFor(std::chrono::milliseconds span)
    {
        for (auto run = 0ms; run < span; run += 100ms) {
            emit panel.AlarmPanel::ticked();
            now += 100ms;
        }
    }

    // The pings sent so far; everything sent is waiting on the socket by then.
    int pings()
    {
        int count = 0;
        for (const QString &message : listener.drain())
            count += message == QStringLiteral("WATCHDOG=1") ? 1 : 0;
        return count;
    }

    QTemporaryDir dir;
    kvelto::test::NotifyListener listener{dir.filePath(QStringLiteral("notify"))};
    kvelto::testing::FakePanel panel;
    std::chrono::steady_clock::time_point now{};
    service::SystemdNotifier notifier{[this] { return now; }};
};

TEST_F(SystemdNotifierTest, TheTickPingsFourTimesPerIntervalAndAStoppedTickNeverAgain)
{
    qputenv("WATCHDOG_USEC", "2000000");
    notifier.attach(panel);

    // The first tick at once, then one every 500 ms of ticking.
    tickFor(2000ms);
    EXPECT_EQ(pings(), 4);
    tickFor(1000ms);
    EXPECT_EQ(pings(), 2);

    // The tick stops: a minute of the clock passes without a word.
    now += 60s;
    EXPECT_EQ(pings(), 0);
    // It comes back: the first tick pings at once.
    emit panel.AlarmPanel::ticked();
    EXPECT_EQ(pings(), 1);
}

TEST_F(SystemdNotifierTest, WithoutAWatchdogTheTickPingsNothingAndTheStateIsStillTold)
{
    notifier.attach(panel);
    emit panel.startedUp();
    tickFor(5000ms);
    panel.changeState(stArmed);
    EXPECT_EQ(listener.drain(),
        (QStringList{QStringLiteral("READY=1\nSTATUS=Без охраны"), QStringLiteral("STATUS=Охрана")}));
}

} // namespace
