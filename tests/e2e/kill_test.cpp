// Guarding across restarts under real kills: the built program in service
// mode runs arming, alarms and disarming on its port file and is killed with
// SIGKILL at random moments. After every kill the state file is whole and
// private, it holds a guard class the journey could have left, and the
// restart comes back in that class.
#include "service_support.h"
#include "support/conf_file.h"
#include "support/qt_print.h"

#include <QRandomGenerator>

#include <csignal>
#include <functional>
#include <iostream>
#include <set>

using namespace kvelto::e2e;

namespace
{

// Door on 1, arming contact on 2, disarming contact on 3, fire loop on 4;
// no delays, so every step acts within a tick.
const QStringList Wiring = {"InpMode1=Вход", "InpMode2=Охрана", "InpMode3=Снятие", "InpMode4=Всегда",
    "InpMode5=Отключен", "InpMode6=Отключен", "InpMode7=Отключен", "InpMode8=Отключен", "TimeExit=0",
    "TimeIn=0", "TimeAlarm=5", "Phone1=9123456789"};
// Both contacts open, door and fire loop closed: nothing acts.
constexpr quint8 Quiet = 0x06;

enum class Guard { Off, On };

struct Step {
    const char *name;
    quint8 lines; // held from the step on, until the kill
    // The classes the step may leave, given the class before it.
    std::set<Guard> (*leaves)(Guard before);
};

const Step Steps[] = {
    {"arm by the contact", 0x04,
        [](Guard before) {
            return std::set{before, Guard::On};
        }},
    {"open the door", 0x07, [](Guard before) { return std::set{before}; }},
    {"disarm by the contact", 0x02,
        [](Guard before) {
            return std::set{before, Guard::Off};
        }},
    // An alarm keeps the guard it was raised in, guarded or not.
    {"open the fire loop", 0x0E, [](Guard before) { return std::set{before}; }},
    {"nothing: killed while starting", Quiet, [](Guard before) { return std::set{before}; }},
};

constexpr int Kills = 60;

class KilledService : public ServiceTest
{
protected:
    // The class the state file holds; Off when there is none yet.
    Guard recordedGuard()
    {
        const QString file = path("Kvelto.state");
        if (!QFile::exists(file))
            return Guard::Off;
        const QByteArray bytes = kvelto::testing::fileBytes(file);
        EXPECT_EQ(fileMode(file), 0600u);
        const QRegularExpression whole(QStringLiteral("^state=[1-6]\\nguard=(on|off)\\n$"));
        const QRegularExpressionMatch match = whole.match(QString::fromLatin1(bytes));
        EXPECT_TRUE(match.hasMatch()) << bytes.toStdString();
        return match.captured(1) == "on" ? Guard::On : Guard::Off;
    }

    // Waits until `done` holds, at most 10 s.
    static bool waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            if (done())
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    bool waitForRecord(const QByteArray &expected)
    {
        return waitUntil([&] { return kvelto::testing::fileBytes(path("Kvelto.state")) == expected; });
    }

    // Starts the program and waits for the balance it asks for at start: by
    // then start-up, a restored guard included, is over.
    bool startAndWait()
    {
        const QString started = QStringLiteral("Результат 100.00");
        const int before = int(log().count(started));
        startService();
        return waitForLog(started, 15000, before + 1);
    }

    qsizetype restoredLines() const
    {
        return log()
            .filter(QRegularExpression(QStringLiteral("^Охрана восстановлена после перезапуска")))
            .size();
    }

    void killNow()
    {
        ::kill(pid_t(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(10000));
        ASSERT_EQ(program.exitStatus(), QProcess::CrashExit);
    }
};

TEST_F(KilledService, EveryRestartComesBackInTheRecordedGuard)
{
    configure(Wiring);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(Quiet));
    QRandomGenerator random(20250611);

    Guard guard = Guard::Off;
    std::map<std::string, int> killsAfter;
    int guardedRestarts = 0;
    int changedByStep = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        const Step &step = Steps[random.bounded(int(std::size(Steps)))];
        SCOPED_TRACE(std::string("kill ") + std::to_string(kill + 1) + " after: " + step.name);
        if (step.lines == Quiet) {
            startService();
            QTest::qWait(int(random.bounded(400)));
        } else {
            ASSERT_TRUE(startAndWait());
            port.setInputs(step.lines);
            QTest::qWait(int(random.bounded(250)));
        }
        killNow();
        ++killsAfter[step.name];

        const Guard recorded = recordedGuard();
        changedByStep += recorded != guard ? 1 : 0;
        EXPECT_TRUE(step.leaves(guard).count(recorded))
            << "guard " << int(guard) << " became " << int(recorded);
        guard = recorded;

        // The restart with every loop quiet: the guard alone decides.
        port.setInputs(Quiet);
        const qsizetype restoredBefore = restoredLines();
        ASSERT_TRUE(startAndWait());
        if (guard == Guard::On)
            ++guardedRestarts;
        ASSERT_TRUE(waitForRecord(guard == Guard::On ? "state=3\nguard=on\n" : "state=1\nguard=off\n"))
            << dump();
        EXPECT_EQ(restoredLines() - restoredBefore, guard == Guard::On ? 1 : 0);
        killNow();
        ASSERT_EQ(recordedGuard(), guard);
    }
    std::cout << "killed " << Kills << " times after a step: the guard changed " << changedByStep
              << " times; " << guardedRestarts << " restarts were guarded\n";
    // Both classes came up, and every step was cut short at least once.
    EXPECT_GT(guardedRestarts, 0);
    EXPECT_LT(guardedRestarts, Kills);
    EXPECT_EQ(killsAfter.size(), std::size(Steps));
}

// A watchdog's kill during a fire alarm, the fire loop still open: the
// restart raises the alarm again, siren and message, where a start would
// otherwise hold the loop found open. Raised while disarmed and while armed;
// a start after the alarm was disarmed holds the loop as every start does.
TEST_F(KilledService, AKillDuringAFireAlarmNeverSilencesIt)
{
    configure(Wiring + QStringList{"SmsAlwaysAlarm1=on"});
    ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(), "[inputs]\nalways_settle_seconds = 1\n"));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(Quiet));
    const QString interrupted = QStringLiteral(
        "Перезапуск во время тревоги (до перезапуска: Тревога): входы \"Всегда\", открытые сейчас, снова "
        "поднимут тревогу");
    const auto alarms = [&] { return int(log().count(QStringLiteral("Тревога"))); };
    // The one the kill may have cut short in mid-exchange can go once more, marked.
    const auto fireMessages = [&] {
        const QStringList fire = messages().filter(QStringLiteral(" Тревога Вход4 "));
        return int(fire.size() - fire.filter(QStringLiteral("(повтор)")).size());
    };

    // Disarmed, the fire loop opens: an alarm of an "Всегда" loop; the siren chirps.
    ASSERT_TRUE(startAndWait());
    port.setInputs(0x0E);
    ASSERT_TRUE(waitForLog(QStringLiteral("Тревога"), 10000)) << dump();
    ASSERT_TRUE(waitForRecord("state=6\nguard=off\n"));
    // The first alarm's message taken by the gateway and gone from the
    // outbox before the kill: one the kill caught on its way goes again.
    ASSERT_TRUE(waitUntil([&] {
        return fireMessages() == 1
            && !kvelto::testing::fileBytes(path("Kvelto.outbox")).contains("Тревога Вход4");
    })) << messages().join('\n').toStdString();
    killNow();
    ASSERT_TRUE(startAndWait());
    EXPECT_TRUE(log().contains(interrupted));
    ASSERT_TRUE(waitForLog(QStringLiteral("Тревога"), 10000, 2)) << dump();
    EXPECT_TRUE(waitForControl(port, 0x21, 10000)) << "the siren's chirp";
    ASSERT_TRUE(waitForRecord("state=6\nguard=off\n"));
    EXPECT_TRUE(waitUntil([&] { return fireMessages() == 2; })) << messages().join('\n').toStdString();

    // Disarmed by the contact (closing it during the alarm), then killed: a
    // start like any, the loop still open held without an alarm.
    port.setInputs(0x0A);
    ASSERT_TRUE(waitForRecord("state=1\nguard=off\n"));
    killNow();
    ASSERT_TRUE(startAndWait());
    ASSERT_TRUE(waitForControl(port, 0x2A, 10000)) << "the green flash of a disarmed tick";
    EXPECT_EQ(alarms(), 2);
    EXPECT_EQ(log().count(interrupted), 1);

    // Armed by the contact; the loop, once it has rested closed, is watched
    // again and opens: an alarm while armed, with its steady siren.
    port.setInputs(0x0C);
    ASSERT_TRUE(waitForRecord("state=3\nguard=on\n"));
    port.setInputs(0x04);
    ASSERT_TRUE(waitForLog(QStringLiteral("Вход4 в режиме \"Всегда\" снова под контролем"), 10000)) << dump();
    port.setInputs(0x0C);
    ASSERT_TRUE(waitForLog(QStringLiteral("Тревога"), 10000, 3)) << dump();
    ASSERT_TRUE(waitForRecord("state=5\nguard=on\n"));
    killNow();
    ASSERT_TRUE(startAndWait());
    EXPECT_EQ(log().count(interrupted), 2);
    EXPECT_EQ(restoredLines(), 1);
    ASSERT_TRUE(waitForLog(QStringLiteral("Тревога"), 10000, 4)) << dump();
    EXPECT_TRUE(waitForControl(port, 0x21, 10000)) << "the siren";
    ASSERT_TRUE(waitForRecord("state=5\nguard=on\n"));
    killNow();
}

} // namespace
