// The service mode's loop delivers timers, posted events and socket
// notifiers as Qt's own loop does: each case runs on a thread of its own,
// once with Qt's loop and once with the poll loop, and must see the same.
#include "eventloop/poll_dispatcher.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using kvelto::eventloop::PollDispatcher;

namespace
{

enum class Loop { Qt, Poll };

std::string loopName(const ::testing::TestParamInfo<Loop> &info)
{
    return info.param == Loop::Qt ? "QtLoop" : "PollLoop";
}

// Runs body on a thread of its own on the loop given, and waits for the
// thread to end; body ends by returning from its own loop.
void runOnThread(Loop loop, const std::function<void()> &body)
{
    QThread thread;
    if (loop == Loop::Poll)
        thread.setEventDispatcher(new PollDispatcher);
    QObject starter;
    starter.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&starter, [&] {
        body();
        QThread::currentThread()->quit();
    });
    ASSERT_TRUE(thread.wait(QDeadlineTimer(20000))) << "the loop never ended";
}

class LoopTest : public ::testing::TestWithParam<Loop>
{
protected:
    void runOnLoop(const std::function<void()> &body) { runOnThread(GetParam(), body); }
};

// A loop of the thread's own that ends at a call of finish, or fails the
// case if it runs on far past what it waits for.
struct CaseLoop {
    QEventLoop loop;
    QTimer giveUp;
    bool gaveUp = false;
    CaseLoop()
    {
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &loop, [this] {
            gaveUp = true;
            loop.quit();
        });
        giveUp.start(10000);
    }
    void run() { loop.exec(); }
    void finish() { loop.quit(); }
};

TEST_P(LoopTest, TimersFireEarliestFirstAndKeepTheirSchedule)
{
    QStringList seen;
    int repeats = 0;
    int remaining = -2;
    QList<QAbstractEventDispatcher::TimerInfo> infos;
    runOnLoop([&] {
        CaseLoop c;
        QTimer repeating;
        QObject::connect(&repeating, &QTimer::timeout, [&] { ++repeats; });
        repeating.start(5);
        QTimer longOne;
        longOne.setTimerType(Qt::PreciseTimer); // Qt's coarse one may be 5 % late
        longOne.start(1000);
        remaining = longOne.remainingTime();
        infos = QAbstractEventDispatcher::instance()->registeredTimers(&longOne);
        for (int ms : {30, 10, 20})
            QTimer::singleShot(ms, &c.loop, [&, ms] {
                seen << QString::number(ms);
                if (ms == 30)
                    c.finish();
            });
        c.run();
        EXPECT_FALSE(c.gaveUp);
    });
    EXPECT_EQ(seen, (QStringList{"10", "20", "30"}));
    EXPECT_GE(repeats, 3);
    EXPECT_GT(remaining, 0);
    EXPECT_LE(remaining, 1000);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0].interval, 1000);
}

TEST_P(LoopTest, TimersChangedByAHandlerTakeEffectAtOnce)
{
    bool stoppedFired = false;
    bool startedFired = false;
    bool deletedFired = false;
    runOnLoop([&] {
        CaseLoop c;
        QTimer first, stopped, started;
        auto *deleted = new QTimer;
        // All four due at the same moment; the first one's handler stops one,
        // deletes another and starts a third.
        for (QTimer *t : {&first, &stopped, deleted})
            t->setSingleShot(true);
        QObject::connect(&stopped, &QTimer::timeout, [&] { stoppedFired = true; });
        QObject::connect(deleted, &QTimer::timeout, [&] { deletedFired = true; });
        QObject::connect(&started, &QTimer::timeout, [&] {
            startedFired = true;
            c.finish();
        });
        QObject::connect(&first, &QTimer::timeout, [&] {
            stopped.stop();
            delete deleted;
            started.start(1);
        });
        first.start(5);
        stopped.start(6);
        deleted->start(6);
        // Both due by the time the first fires.
        QThread::msleep(10);
        c.run();
        EXPECT_FALSE(c.gaveUp);
    });
    EXPECT_FALSE(stoppedFired);
    EXPECT_FALSE(deletedFired);
    EXPECT_TRUE(startedFired);
}

TEST_P(LoopTest, ANestedLoopRunsOtherTimersButNeverReentersItsOwn)
{
    int outerRuns = 0;
    int runsDuringNested = -1;
    bool otherFired = false;
    runOnLoop([&] {
        CaseLoop c;
        QTimer repeating;
        QObject::connect(&repeating, &QTimer::timeout, [&] {
            ++outerRuns;
            if (outerRuns == 1) {
                QEventLoop nested;
                QTimer::singleShot(30, &nested, [&] {
                    otherFired = true;
                    nested.quit();
                });
                const int before = outerRuns;
                nested.exec();
                runsDuringNested = outerRuns - before;
            } else if (outerRuns == 3) {
                c.finish();
            }
        });
        repeating.start(5);
        c.run();
        EXPECT_FALSE(c.gaveUp);
    });
    EXPECT_TRUE(otherFired);
    EXPECT_EQ(runsDuringNested, 0);
    EXPECT_EQ(outerRuns, 3);
}

TEST_P(LoopTest, AnotherThreadWakesALoopWithNothingToWaitFor)
{
    bool deleted = false;
    int quitFromThread = -1;
    runOnLoop([&] {
        QEventLoop idle;
        auto *doomed = new QObject;
        QObject::connect(doomed, &QObject::destroyed, [&] { deleted = true; });
        doomed->deleteLater();
        // Posted from outside once the loop sleeps with no timer at all.
        std::thread poster([&] {
            QThread::msleep(20);
            QMetaObject::invokeMethod(
                &idle, [&] { idle.exit(7); }, Qt::QueuedConnection);
        });
        quitFromThread = idle.exec();
        poster.join();
        // An exit called from the other thread itself ends the wait too.
        QEventLoop again;
        std::thread stopper([&] {
            QThread::msleep(20);
            again.exit(3);
        });
        EXPECT_EQ(again.exec(), 3);
        stopper.join();
    });
    EXPECT_EQ(quitFromThread, 7);
    EXPECT_TRUE(deleted);
}

TEST_P(LoopTest, SocketNotifiersTellReadinessAndStopWhenDisabled)
{
    QByteArray read;
    int writableCalls = 0;
    bool invalidDisabled = false;
    runOnLoop([&] {
        CaseLoop c;
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        QSocketNotifier readable(pair[0], QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, [&] {
            char byte = 0;
            if (::read(pair[0], &byte, 1) == 1)
                read.append(byte);
            if (read.size() == 2)
                c.finish();
        });
        // Always writable: disabled at its first call, it is never called again.
        QSocketNotifier writable(pair[0], QSocketNotifier::Write);
        QObject::connect(&writable, &QSocketNotifier::activated, [&] {
            ++writableCalls;
            writable.setEnabled(false);
        });
        // A descriptor closed under its notifier.
        const int gone = ::dup(pair[1]);
        QSocketNotifier invalid(gone, QSocketNotifier::Read);
        ::close(gone);
        std::thread writer([&] {
            QThread::msleep(20);
            [[maybe_unused]] ssize_t n = ::write(pair[1], "a", 1);
            QThread::msleep(20);
            n = ::write(pair[1], "b", 1);
        });
        c.run();
        writer.join();
        invalidDisabled = !invalid.isEnabled();
        EXPECT_FALSE(c.gaveUp);
        ::close(pair[0]);
        ::close(pair[1]);
    });
    EXPECT_EQ(read, "ab");
    EXPECT_EQ(writableCalls, 1);
    EXPECT_TRUE(invalidDisabled);
}

TEST_P(LoopTest, ANotifierDeletedByAnotherHandlerIsNotCalledNorTheOneMadeInItsPlace)
{
    bool deletedCalled = false;
    bool madeCalled = false;
    bool firstCalled = false;
    runOnLoop([&] {
        CaseLoop c;
        int first[2], second[2], quiet[2];
        for (int *pair : {first, second, quiet})
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // Both readable before the loop looks, so one poll finds both.
        ASSERT_EQ(::write(first[1], "x", 1), 1);
        ASSERT_EQ(::write(second[1], "y", 1), 1);
        QSocketNotifier *doomed = nullptr;
        std::unique_ptr<QSocketNotifier> made;
        QSocketNotifier firstNotifier(first[0], QSocketNotifier::Read);
        QObject::connect(&firstNotifier, &QSocketNotifier::activated, [&] {
            if (firstCalled)
                return;
            firstCalled = true;
            char byte = 0;
            [[maybe_unused]] ssize_t n = ::read(first[0], &byte, 1);
            // Whichever was called first, the other is gone by the end of
            // this handler; the one made now, likely where it was, watches a
            // socket nobody writes to.
            if (!deletedCalled) {
                delete doomed;
                doomed = nullptr;
            }
            made = std::make_unique<QSocketNotifier>(quiet[0], QSocketNotifier::Read);
            QObject::connect(made.get(), &QSocketNotifier::activated, [&] { madeCalled = true; });
            // A timer runs after this pass's notifiers.
            QTimer::singleShot(0, &c.loop, [&] { c.finish(); });
        });
        // Registered after the first, so polled after it where order follows.
        doomed = new QSocketNotifier(second[0], QSocketNotifier::Read);
        QObject::connect(doomed, &QSocketNotifier::activated, [&] { deletedCalled = true; });
        c.run();
        EXPECT_FALSE(c.gaveUp);
        delete doomed;
        made.reset();
        for (int *pair : {first, second, quiet}) {
            ::close(pair[0]);
            ::close(pair[1]);
        }
    });
    EXPECT_TRUE(firstCalled);
    EXPECT_FALSE(madeCalled);
}

INSTANTIATE_TEST_SUITE_P(BothLoops, LoopTest, ::testing::Values(Loop::Qt, Loop::Poll), loopName);

// The calls the loop runs itself (the tick's path): at their time, each
// once a pass, never into themselves, and safe to remove from within.
TEST(PollDispatcherCalls, RunAtTheirTimeNeverIntoThemselvesAndMayRemoveThemselves)
{
    int runs = 0;
    int runsDuringNested = -1;
    bool lateCallRan = false;
    runOnThread(Loop::Poll, [&] {
        PollDispatcher *loop = PollDispatcher::current();
        ASSERT_NE(loop, nullptr);
        QEventLoop done;
        int call = 0;
        call = loop->addCall([&] {
            ++runs;
            // Ready again at once: it still runs once a pass, and not in the
            // nested loop below.
            loop->setReadyTime(call, PollDispatcher::monotonicMicroseconds());
            if (runs == 2) {
                QEventLoop nested;
                const int late = loop->addCall([&] {
                    lateCallRan = true;
                    nested.quit();
                });
                loop->setReadyTime(late, PollDispatcher::monotonicMicroseconds() + 10000);
                const int before = runs;
                nested.exec();
                runsDuringNested = runs - before;
                loop->removeCall(late);
            } else if (runs == 4) {
                loop->removeCall(call);
                done.quit();
            }
        });
        EXPECT_GT(call, 0);
        loop->setReadyTime(call, PollDispatcher::monotonicMicroseconds() + 5000);
        done.exec();
    });
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(runsDuringNested, 0);
    EXPECT_TRUE(lateCallRan);
}

} // namespace
