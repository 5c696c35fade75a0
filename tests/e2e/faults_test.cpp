// The built program under faults from outside, caused for real: a port file
// cut short, removed or rewritten while it runs, a settings file made
// read-only before a signal closes it, a gateway that answers with pages of
// any size or quotes the request back.
#include "e2e_support.h"
#include "support/conf_file.h"
#include "support/qt_print.h"

#include <QDirIterator>

#include <csignal>
#include <functional>

using namespace kvelto::e2e;

namespace
{

const char *Phone1 = "(912)345-6789";

// A fire loop ("Всегда") on input 4, doors elsewhere; telephone 1 hears of
// every alarm.
IniBytes fireLoop()
{
    IniBytes ini;
    ini.position(100, 80).port("$278").delays("0 ", "5 ", "5 ").login("user").password("secret");
    for (int input = 1; input <= 8; ++input)
        ini.mode(input, input == 4 ? 2 : 1);
    ini.testPhone("(999)123-4567").phone(1, Phone1);
    for (int n = 2; n <= 5; ++n)
        ini.phone(n, "(   )   -    ");
    return ini.smsTo(1, 1).smsTo(2, 1).smsTo(3, 1).smsTo(4, 1);
}

class FaultTest : public ProgramTest
{
protected:
    // The first log line that begins with the text, waiting at most timeoutMs.
    QString waitForLogStart(const QString &text, int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            for (const QString &line : log())
                if (line.startsWith(text))
                    return line;
            QTest::qWait(50);
        }
        return {};
    }

    // Ticks run: the green lamp's flash of the disarmed state comes and goes.
    bool ticking(PortFile &port)
    {
        return waitForControl(port, 0x2A, 10000) && waitForControl(port, 0x2B, 10000);
    }
};

struct ColdStart {
    const char *name;
    quint8 control; // of the port in the file when the program starts
};

void PrintTo(const ColdStart &c, std::ostream *os)
{
    *os << c.name;
}

class ColdStartTest : public FaultTest, public ::testing::WithParamInterface<ColdStart>
{
};

struct SignalClose {
    const char *name;
    int signal;
};

void PrintTo(const SignalClose &c, std::ostream *os)
{
    *os << c.name;
}

class SignalCloseTest : public FaultTest, public ::testing::WithParamInterface<SignalClose>
{
};

} // namespace

TEST_P(ColdStartTest, AFireLoopOpenAtStartIsHeldWithoutAnAlarm)
{
    ASSERT_TRUE(fireLoop().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x08, GetParam().control)); // the fire loop open
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();
    for (int second = 0; second < 3; ++second)
        ASSERT_TRUE(ticking(port)) << int(port.control()) << "\n" << dump();
    EXPECT_FALSE(log().contains(QStringLiteral("Тревога"))) << dump();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
    terminate();
}

INSTANTIATE_TEST_SUITE_P(Program, ColdStartTest,
    ::testing::Values(ColdStart{"DataLinesStillOutputs", 0x00}, ColdStart{"DataLinesAlreadyInputs", 0x2B}),
    [](const auto &info) { return std::string(info.param.name); });

// The fire loop held since start is watched again once it has rested closed
// for the time Kvelto.conf sets, and alarms when it opens once more; a time
// out of range is told and the default used.
TEST_F(FaultTest, AFireLoopHeldSinceStartIsWatchedAgainAfterTheSettlingTimeKveltoConfSets)
{
    ASSERT_TRUE(fireLoop().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x08, 0x2B)); // the fire loop open
    ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(), "[inputs]\nalways_settle_seconds = 0\n"));
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();
    EXPECT_TRUE(log().contains(QStringLiteral(
        "Kvelto.conf: неверное значение ключа inputs/always_settle_seconds: \"0\", используется 5")))
        << dump();
    terminate();

    QFile::remove(path("Kvelto.log"));
    ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(), "[inputs]\nalways_settle_seconds = 1\n"));
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();
    ASSERT_TRUE(ticking(port)) << dump();
    port.setInputs(0x00);
    ASSERT_TRUE(waitForLog(QStringLiteral("Вход4 в режиме \"Всегда\" снова под контролем"), 5000)) << dump();
    port.setInputs(0x08);
    ASSERT_TRUE(waitForLog(QStringLiteral("Текст СМС: Вход4 "), 3000)) << dump();
    const QStringList lines = log();
    EXPECT_EQ(lines.count(QStringLiteral("Тревога")), 1) << dump();
    EXPECT_FALSE(lines.filter(QStringLiteral("неверное значение")).size()) << dump();
    terminate();
}

TEST_F(FaultTest, NothingDoneToThePortFileEndsTheProgram)
{
    ASSERT_TRUE(fireLoop().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    start();
    ASSERT_TRUE(ticking(port)) << dump();

    // noticed: the port is told as not answering until the file is whole
    // again; a file rewritten whole may never be caught half-way.
    const struct {
        const char *name;
        std::function<void()> cause;
        bool noticed;
    } faults[] = {
        {"truncated to nothing", [&] { ASSERT_TRUE(QFile::resize(port.path(), 0)); }, true},
        {"shrunk", [&] { ASSERT_TRUE(QFile::resize(port.path(), 10)); }, true},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(port.path())); }, true},
        {"rewritten whole 300 times",
            [&] {
                for (int i = 0; i < 300; ++i) {
                    ASSERT_TRUE(port.create(0x00, 0x2B));
                    QTest::qWait(2);
                }
            },
            false},
    };
    const QString notAnswering = QStringLiteral("Порт $278 не отвечает");
    const QString answersAgain = QStringLiteral("Обращение к порту $278 восстановлено");
    int told = 0;
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.cause();
        if (fault.noticed) {
            ++told;
            ASSERT_TRUE(waitForLog(notAnswering, 10000, told)) << dump();
        }
        ASSERT_EQ(program.state(), QProcess::Running) << dump();
        // Whole again: the program drives the outputs again.
        ASSERT_TRUE(port.create(0x00, 0x00));
        if (fault.noticed) {
            EXPECT_TRUE(waitForLog(answersAgain, 10000, told)) << dump();
        }
        EXPECT_TRUE(ticking(port)) << int(port.control());
    }
    // And it sees the loops again.
    port.setInputs(0x08);
    EXPECT_TRUE(waitForLog(QStringLiteral("В режиме \"Всегда\" сработал Вход4 "), 3000)) << dump();
    terminate();
}

TEST_P(SignalCloseTest, AFailedExitSaveIsLoggedAndTheProgramStillEnds)
{
    ASSERT_TRUE(fireLoop().writeTo(path("Kvelto.ini")));
    const QByteArray settings = kvelto::testing::fileBytes(path("Kvelto.ini"));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();
    ASSERT_TRUE(QFile::setPermissions(path("Kvelto.ini"), QFileDevice::ReadOwner));

    ASSERT_EQ(::kill(pid_t(program.processId()), GetParam().signal), 0);
    ASSERT_TRUE(program.waitForFinished(10000)) << "still running\n" << dump();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QStringList lines = log();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3),
        (QStringList{QStringLiteral("Сохранение настроек при выходе из программы"),
            QStringLiteral("Не удалось записать настройки в файл Kvelto.ini: Permission denied"),
            QStringLiteral("Выход из программы")}));
    EXPECT_EQ(kvelto::testing::fileBytes(path("Kvelto.ini")), settings);
}

INSTANTIATE_TEST_SUITE_P(Program, SignalCloseTest,
    ::testing::Values(
        SignalClose{"Terminate", SIGTERM}, SignalClose{"Interrupt", SIGINT}, SignalClose{"HangUp", SIGHUP}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FaultTest, AGatewayAnswerOfAnySizeLeavesTheControllerRunningAndMemoryBounded)
{
    const QString cut = QStringLiteral("… [ответ обрезан]");
    const struct {
        const char *name;
        std::size_t size;
    } sizes[] = {
        {"1 KB", 1024},
        {"1 MB", 1024 * 1024},
        {"50 MB", 50 * 1024 * 1024},
    };
    qint64 smallPeak = 0;
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.name);
        QFile::remove(path("Kvelto.log"));
        ASSERT_TRUE(fireLoop().writeTo(path("Kvelto.ini")));
        PortFile port(path("port.bin"));
        ASSERT_TRUE(port.create(0x00));
        kvelto::test::StubReply reply{kvelto::test::StubReply::Kind::Answer, 200, "1234567890", {}};
        reply.bodySize = size.size;
        gateway.setReply(reply);
        start();

        // What is shown and logged of the answer is bounded and marked cut.
        const QString result = waitForLogStart(QStringLiteral("Результат "), 15000);
        ASSERT_FALSE(result.isEmpty()) << dump();
        EXPECT_LE(result.size(), 10 + 2000 + cut.size());
        EXPECT_EQ(result.endsWith(cut), size.size > 2000);
        EXPECT_TRUE(result.startsWith(QStringLiteral("Результат 1234567890123")));

        // The controller goes on: a fire alarm sounds at once.
        port.setInputs(0x08);
        EXPECT_TRUE(waitForLog(QStringLiteral("Тревога"), 3000)) << dump();
        EXPECT_TRUE(waitForControl(port, 0x21, 3000)) << "the siren's chirp";
        const qint64 peak = peakMemoryKib();
        ASSERT_GT(peak, 0);
        if (smallPeak == 0)
            smallPeak = peak;
        // The answer never sits in memory whole.
        EXPECT_LT(peak - smallPeak, 16 * 1024) << peak << " KiB at the most, " << smallPeak << " with 1 KB";
        terminate();
    }
}

TEST_F(FaultTest, AGatewayQuotingTheRequestPutsThePasswordIntoNoFileAndNoStream)
{
    // As typed and as sent: the same for a plain password, not for this one.
    // As typed and as sent, by a gateway that quotes the request as it came
    // or decoded and in UTF-8.
    const struct {
        QString password;
        QByteArray sent;
        bool inUtf8;
    } passwords[] = {
        {QStringLiteral("Secret7"), "Secret7", false},
        {QStringLiteral("s3cr&t ключ"), "s3cr%26t%20%EA%EB%FE%F7", false},
        {QStringLiteral("ключ7"), "%EA%EB%FE%F77", true},
    };
    errorFile = path("stderr.txt"); // among the files looked through below
    for (const auto &entry : passwords) {
        const QString &password = entry.password;
        const QByteArray &sent = entry.sent;
        SCOPED_TRACE(password.toStdString());
        kvelto::test::StubReply echo{kvelto::test::StubReply::Kind::Answer, 404,
            "<html><body><h1>Not Found</h1><p>The requested URL {target} was not found on this server.</p>"
            "</body></html>",
            {}};
        echo.echoTarget = true;
        echo.echoInUtf8 = entry.inUtf8;
        gateway.setReply(echo);
        QFile::remove(path("Kvelto.log"));
        ASSERT_TRUE(fireLoop().password(password).writeTo(path("Kvelto.ini")));
        PortFile port(path("port.bin"));
        ASSERT_TRUE(port.create(0x00));
        const std::size_t before = gateway.requestCount();
        start();
        ASSERT_FALSE(waitForLogStart(QStringLiteral("Результат "), 10000).isEmpty()) << dump();
        port.setInputs(0x08); // a fire alarm: a message goes out and is answered the same way
        ASSERT_FALSE(waitForLogStart(QStringLiteral("Необработан Результат "), 10000).isEmpty()) << dump();
        terminate();

        const QByteArray typed = kvelto::toCp1251(password);
        ASSERT_NE(gateway.requests().at(before).target.find(sent.toStdString()), std::string::npos)
            << "the gateway got the password, and quoted it";
        const auto holdsPassword = [&](const QByteArray &bytes) {
            return bytes.contains(typed) || bytes.contains(password.toUtf8()) || bytes.contains(sent)
                || bytes.toLower().contains(sent.toLower());
        };
        EXPECT_FALSE(holdsPassword(program.readAllStandardOutput())) << "standard output";
        QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int seen = 0;
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFileInfo(file).fileName() == QStringLiteral("Kvelto.ini"))
                continue; // the settings hold the password by design
            ++seen;
            EXPECT_FALSE(holdsPassword(kvelto::testing::fileBytes(file))) << file.toStdString();
        }
        EXPECT_GE(seen, 3); // the log, the port file and standard error at least
        EXPECT_GE(log().filter(QStringLiteral("psw=*****")).size(), 2) << dump();
    }
}

// A port that stops answering is a trouble told once each way, and it
// changes nothing of the guard: a key switch that can no longer be read
// neither disarms nor arms.
TEST_F(FaultTest, APortThatStopsAnsweringIsToldOnceEachWayAndLeavesTheGuardAsItWas)
{
    IniBytes ini = fireLoop();
    ini.mode(1, 5); // key switch on input 1: open arms
    ASSERT_TRUE(ini.writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x01));
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Охрана включена"), 10000)) << dump();

    const QString failing = QStringLiteral("Порт $278 не отвечает");
    const QString back = QStringLiteral("Обращение к порту $278 восстановлено");
    const struct {
        const char *name;
        std::function<void()> cause;
    } faults[] = {
        {"removed", [&] { ASSERT_TRUE(QFile::remove(port.path())); }},
        {"shrunk", [&] { ASSERT_TRUE(QFile::resize(port.path(), 10)); }},
    };
    int times = 0;
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        ++times;
        fault.cause();
        ASSERT_TRUE(waitForLog(failing, 5000, times)) << dump();
        // Its message leaves from a later tick, the port failing all the while.
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages().filter(failing).size() >= times; }, 10000))
            << messages().join(u'\n').toStdString();
        ASSERT_EQ(program.state(), QProcess::Running) << dump();
        EXPECT_EQ(log().count(failing), times) << dump();

        // Whole again, the key switch still open: the red flash of the armed state.
        ASSERT_TRUE(port.create(0x01, 0x2B));
        ASSERT_TRUE(waitForLog(back, 5000, times)) << dump();
        EXPECT_TRUE(waitForControl(port, 0x29, 3000) && waitForControl(port, 0x2B, 3000))
            << int(port.control());
    }
    EXPECT_FALSE(log().contains(QStringLiteral("Снятие с охраны"))) << dump();
    EXPECT_EQ(log().count(QStringLiteral("Ставим под охрану")), 1) << dump();
    // Telephone 1 hears of both, once each time.
    QElapsedTimer sending;
    sending.start();
    while (messages().filter(back).size() < 2 && sending.elapsed() < 10000)
        QTest::qWait(50);
    EXPECT_EQ(messages().filter(back).size(), 2) << messages().join(u'\n').toStdString();
    EXPECT_EQ(messages().filter(failing).size(), 2) << messages().join(u'\n').toStdString();
    terminate();
}
