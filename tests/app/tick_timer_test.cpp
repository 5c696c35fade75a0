// The tick's timer on the event loop the test program runs: Qt's GLib loop;
// run again with QT_NO_GLIB=1, Qt's own, where it is a QBasicTimer; and with
// KVELTO_TEST_LOOP=poll the service mode's, where it is a call of the loop.
// Every wait here is for ticks that come, never for time to pass.
#include "app/tick_timer.h"
#include "eventloop/poll_dispatcher.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using kvelto::TickTimer;

namespace
{

// Ticks counted, and a loop run until there are enough of them.
struct Counted {
    int ticks = 0;
    TickTimer timer{[this] { ++ticks; }};

    explicit Counted(int ms) { timer.setInterval(ms); }
    bool reaches(int count)
    {
        return QTest::qWaitFor([&] { return ticks >= count; }, 5000);
    }
};

} // namespace

TEST(TickTimer, RunsOnTheLoopThisRunAskedFor)
{
    const QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    ASSERT_NE(loop, nullptr);
    if (qgetenv("KVELTO_TEST_LOOP") == "poll")
        EXPECT_NE(kvelto::eventloop::PollDispatcher::current(), nullptr);
    else
        EXPECT_EQ(loop->inherits("QEventDispatcherGlib"), qEnvironmentVariableIsEmpty("QT_NO_GLIB"));
}

TEST(TickTimer, TicksUntilStoppedAndAgainOnceStarted)
{
    Counted counted(5);
    EXPECT_EQ(counted.timer.interval(), 5);
    EXPECT_FALSE(counted.timer.isActive());
    counted.timer.start();
    EXPECT_TRUE(counted.timer.isActive());
    ASSERT_TRUE(counted.reaches(3));

    counted.timer.stop();
    EXPECT_FALSE(counted.timer.isActive());
    const int stoppedAt = counted.ticks;
    // Another timer's ticks show the loop ran on meanwhile.
    Counted other(5);
    other.timer.start();
    ASSERT_TRUE(other.reaches(5));
    EXPECT_EQ(counted.ticks, stoppedAt);

    counted.timer.start();
    EXPECT_TRUE(counted.reaches(stoppedAt + 2));
}

TEST(TickTimer, TicksInANestedLoopButNeverIntoItself)
{
    // While the first tick runs a loop of its own (as a modal box does), the
    // other timer goes on ticking, and this one does not tick again inside.
    Counted other(2);
    int depth = 0;
    int deepest = 0;
    int ticks = 0;
    TickTimer timer([&] {
        ++ticks;
        deepest = std::max(deepest, ++depth);
        if (ticks == 1) {
            other.timer.start();
            QEventLoop nested;
            while (other.ticks < 5)
                nested.processEvents(QEventLoop::WaitForMoreEvents);
        }
        --depth;
    });
    timer.setInterval(1);
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    EXPECT_GE(other.ticks, 5);
    EXPECT_EQ(deepest, 1);
}

TEST(TickTimer, StoppedFromItsOwnTickItTicksNoMore)
{
    TickTimer *self = nullptr;
    int ticks = 0;
    TickTimer timer([&] {
        ++ticks;
        self->stop();
    });
    self = &timer;
    timer.setInterval(1);
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, 5000));
    Counted other(2);
    other.timer.start();
    ASSERT_TRUE(other.reaches(5));
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(TickTimer, KeepsItsScheduleWhenATickRunsLong)
{
    // Each tick is due an interval after the one before was due: a tick that
    // takes most of an interval does not push the ones after it back. Counted
    // against Qt's own precise timer of the same interval over the same run,
    // so no figure of time is assumed.
    int ticks = 0;
    TickTimer timer([&] {
        ++ticks;
        QTest::qSleep(6);
    });
    timer.setInterval(10);
    int reference = 0;
    QTimer precise;
    precise.setTimerType(Qt::PreciseTimer);
    precise.setInterval(10);
    QObject::connect(&precise, &QTimer::timeout, [&] { ++reference; });
    timer.start();
    precise.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reference >= 50; }, 10000));
    EXPECT_GE(ticks, reference * 9 / 10);
}

TEST(TickTimer, StartedAtOnceTicksAtTheLoopsNextPassAndThenAnIntervalOn)
{
    Counted counted(60000);
    counted.timer.startAtOnce();
    EXPECT_TRUE(counted.reaches(1));
    // The next one is a minute away; another timer's ticks show the loop ran.
    Counted other(2);
    other.timer.start();
    ASSERT_TRUE(other.reaches(5));
    EXPECT_EQ(counted.ticks, 1);

    // Stopped before the loop came to it, the tick at once does not come.
    counted.timer.stop();
    counted.timer.startAtOnce();
    counted.timer.stop();
    ASSERT_TRUE(other.reaches(10));
    EXPECT_EQ(counted.ticks, 1);
}
