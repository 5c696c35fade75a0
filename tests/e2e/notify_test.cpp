// The service manager's side of the program, on a real datagram socket:
// READY=1 once started, WATCHDOG=1 while the tick runs and none once it has
// stopped, STATUS= with the state, STOPPING=1 at close.
#include "service_support.h"
#include "support/qt_print.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

using namespace kvelto::e2e;

namespace
{

constexpr int WatchdogMs = 2000;

class Notify : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        ASSERT_TRUE(listener.ok()) << listener.path().toStdString();
        configure({"InpMode2=Охрана", "TimeExit=0", "Phone1=9123456789"});
        ASSERT_TRUE(port.create(0x02)); // the arming contact open
    }

    void startWatched()
    {
        QProcessEnvironment env;
        env.insert("NOTIFY_SOCKET", listener.path());
        env.insert("WATCHDOG_USEC", QString::number(WatchdogMs * 1000));
        startService(env);
    }

    NotifyListener listener{path("notify")};
    PortFile port{path("port.bin")};
};

TEST_F(Notify, ReadyAfterStartThenWatchdogWhileTheTickRunsAndNoneOnceItStalls)
{
    startWatched();
    QStringList seen;
    ASSERT_TRUE(listener.waitFor("READY=1", 15000, &seen)) << seen.join(" | ").toStdString();
    // Ready only once start-up is done.
    EXPECT_TRUE(log().contains("Начало соединения с сервером")) << dump();
    EXPECT_TRUE(seen.last().split(u'\n').contains("STATUS=Без охраны")) << seen.last().toStdString();

    // Pings while the tick runs; how they are spaced is the notifier's own
    // test, on a clock of its own.
    for (int ping = 1; ping <= 3; ++ping)
        ASSERT_TRUE(listener.waitFor("WATCHDOG=1", 10000)) << ping;

    // The state in words as it changes.
    port.setInputs(0x00);
    seen.clear();
    EXPECT_TRUE(listener.waitFor("STATUS=Охрана", 5000, &seen)) << seen.join(" | ").toStdString();
    EXPECT_TRUE(seen.contains("STATUS=На охрану"));

    // The tick stops for good, the process lives on. The tick's thread is
    // parked for ever by then, and the pings come from the tick alone, none
    // on a timer of their own (the notifier's test runs its clock a minute
    // past a stopped tick): nothing more is sent, which a manager's watchdog
    // takes as a hang.
    ::kill(pid_t(program.processId()), SIGUSR1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors().contains("kvelto: stalled"); }, 10000));
    listener.drain();
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The green lamp's flash comes once a second while disarmed: the tick runs.
bool flashesTwice(const PortFile &port)
{
    int flashes = 0;
    quint8 last = port.control();
    QElapsedTimer watch;
    watch.start();
    while (flashes < 2 && watch.elapsed() < 10000) {
        QTest::qWait(5);
        const quint8 now = port.control();
        flashes += now == 0x2A && last != 0x2A;
        last = now;
    }
    return flashes == 2;
}

// Another program's datagrams, until the listener's queue takes no more.
void fillQueue(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un to = {};
    to.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(to.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    int sent = 0;
    while (::send(fd, "X=1", 3, 0) == 3)
        ++sent;
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_GT(sent, 0);
    ::close(fd);
}

TEST_F(Notify, AManagerThatReadsNothingNeverHoldsTheTickUp)
{
    startWatched();
    ASSERT_TRUE(listener.waitFor("READY=1", 15000));
    fillQueue(listener.path());
    // Pings find the queue full, every 500 ms; the tick goes on.
    EXPECT_TRUE(flashesTwice(port));
    EXPECT_TRUE(flashesTwice(port));
    // Once the manager reads again, so do the pings come again.
    listener.drain();
    EXPECT_TRUE(listener.waitFor("WATCHDOG=1", WatchdogMs));
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(Notify, AManagerWhoseSocketIsMadeAnewGetsWhatFollowsThere)
{
    startWatched();
    ASSERT_TRUE(listener.waitFor("READY=1", 15000));
    // The manager's socket gone, and another bound under its name.
    auto again = std::make_unique<NotifyListener>(path("notify.new"));
    ASSERT_TRUE(again->ok());
    listener.close();
    ASSERT_EQ(::rename(QFile::encodeName(path("notify.new")).constData(),
                  QFile::encodeName(listener.path()).constData()),
        0);
    QStringList seen;
    EXPECT_TRUE(again->waitFor("WATCHDOG=1", WatchdogMs, &seen)) << seen.join(" | ").toStdString();
    port.setInputs(0x00);
    EXPECT_TRUE(again->waitFor("STATUS=Охрана", 5000, &seen)) << seen.join(" | ").toStdString();
}

TEST_F(Notify, StoppingWhenTheServiceIsStopped)
{
    startWatched();
    ASSERT_TRUE(listener.waitFor("READY=1", 15000));
    program.terminate();
    QStringList seen;
    EXPECT_TRUE(listener.waitFor("STOPPING=1", 10000, &seen)) << seen.join(" | ").toStdString();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(log().last(), "Выход из программы");
}

TEST_F(Notify, WithoutANotifySocketNothingIsSent)
{
    // The listener is there, but nobody names it to the program.
    startService();
    ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 15000)) << dump();
    port.setInputs(0x00);
    ASSERT_TRUE(waitForLog(QStringLiteral("Охрана включена"), 5000)) << dump();
    terminate();
    EXPECT_TRUE(listener.drain().isEmpty());
}

} // namespace
