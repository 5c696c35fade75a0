// Nothing in the program's folder stops it: each of its files made a FIFO, a
// device, a folder, garbage or huge, for real, before a start in service
// mode (the mode a watchdog restarts). The program starts, ticks, says once
// what it met and ends cleanly by a signal; the settings commands refuse.
// And one program per folder, and a signal honoured from main's first line.
#include "e2e_support.h"
#include "support/qt_print.h"
#include "support/run_program.h"

#include <QRandomGenerator>

#include <csignal>
#include <sys/stat.h>

using namespace kvelto::e2e;

namespace
{

const char *Phone1 = "(912)345-6789";

// Doors everywhere; telephone 1 hears of every event.
IniBytes doors()
{
    IniBytes ini;
    ini.position(100, 80).port("$278").delays("0 ", "5 ", "5 ").login("user").password("secret");
    for (int input = 1; input <= 8; ++input)
        ini.mode(input, 1);
    ini.testPhone("(999)123-4567").phone(1, Phone1);
    for (int n = 2; n <= 5; ++n)
        ini.phone(n, "(   )   -    ");
    return ini.smsTo(1, 1).smsTo(2, 1).smsTo(3, 1).smsTo(4, 1);
}

// What a file of the folder is made into.
enum class Made { Fifo, DevZero, Folder, Garbage, Huge, Cut };

struct FileFault {
    const char *name;
    const char *file;
    Made made;
    // The start of the one line that tells it; empty: none is looked for
    // (the log cannot be read back, garbage may read as anything).
    const char *told;
};

void PrintTo(const FileFault &c, std::ostream *os)
{
    *os << c.name;
}

class FolderTest : public ProgramTest
{
protected:
    // Starts in service mode and waits for the tick, without reading the
    // log, which may be a FIFO or a device here.
    void startService(const QStringList &more = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(KVELTO_E2E_PROGRAM),
            QStringList{"--service", "--virtual-port", "port.bin"} + more);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // Ticks run: the green lamp's flash of the disarmed state comes and goes.
    bool ticking(PortFile &port)
    {
        // Generous: a program's start on a loaded machine has taken over 10 s.
        return waitForControl(port, 0x2A, 30000) && waitForControl(port, 0x2B, 10000);
    }

    void make(const QString &file, Made made)
    {
        const QByteArray name = QFile::encodeName(path(file));
        switch (made) {
        case Made::Fifo: ASSERT_EQ(::mkfifo(name.constData(), 0600), 0); break;
        case Made::DevZero: ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(file))); break;
        case Made::Folder: ASSERT_TRUE(QDir(dir.path()).mkdir(file)); break;
        case Made::Garbage: write(file, garbage(4096)); break;
        case Made::Huge: write(file, QByteArray(24 * 1024 * 1024, 'x')); break;
        case Made::Cut: write(file, "state=3\ngua"); break;
        }
    }

    static QByteArray garbage(qsizetype size)
    {
        QByteArray bytes(size, '\0');
        QRandomGenerator random(18);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        return bytes;
    }

    void write(const QString &file, const QByteArray &bytes)
    {
        QFile out(path(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    void writeConf(const QByteArray &text)
    {
        QFile conf(path("Kvelto.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate) && conf.write(text) == text.size());
        ASSERT_TRUE(conf.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
};

class FileFaultTest : public FolderTest, public ::testing::WithParamInterface<FileFault>
{
};

const FileFault FileFaults[] = {
    {"ConfFifo", "Kvelto.conf", Made::Fifo,
        "Не удаётся прочитать файл Kvelto.conf: not a regular file but a FIFO; все его ключи по умолчанию"},
    {"ConfDevZero", "Kvelto.conf", Made::DevZero,
        "Не удаётся прочитать файл Kvelto.conf: not a regular file but a device; все его ключи по умолчанию"},
    {"ConfFolder", "Kvelto.conf", Made::Folder,
        "Не удаётся прочитать файл Kvelto.conf: not a regular file but a folder"},
    {"ConfGarbage", "Kvelto.conf", Made::Garbage, ""},
    {"ConfHuge", "Kvelto.conf", Made::Huge, "Файл Kvelto.conf больше 4096 КБ; все его ключи по умолчанию"},
    {"StateFifo", "Kvelto.state", Made::Fifo,
        "Не удаётся прочитать файл Kvelto.state: not a regular file but a FIFO; охрана не восстановлена"},
    {"StateDevZero", "Kvelto.state", Made::DevZero,
        "Не удаётся прочитать файл Kvelto.state: not a regular file but a device; охрана не восстановлена"},
    {"StateGarbage", "Kvelto.state", Made::Garbage, "Файл Kvelto.state повреждён; охрана не восстановлена"},
    {"StateHuge", "Kvelto.state", Made::Huge, "Файл Kvelto.state повреждён; охрана не восстановлена"},
    {"StateCut", "Kvelto.state", Made::Cut, "Файл Kvelto.state повреждён; охрана не восстановлена"},
    {"OutboxFifo", "Kvelto.outbox", Made::Fifo,
        "Файл очереди СМС Kvelto.outbox прочитан не весь (not a regular file but a FIFO)"},
    {"OutboxDevZero", "Kvelto.outbox", Made::DevZero,
        "Файл очереди СМС Kvelto.outbox прочитан не весь (not a regular file but a device)"},
    {"OutboxGarbage", "Kvelto.outbox", Made::Garbage,
        "Файл очереди СМС Kvelto.outbox прочитан не весь (первая строка не \"Kvelto outbox 1\""},
    {"OutboxHuge", "Kvelto.outbox", Made::Huge,
        "Файл очереди СМС Kvelto.outbox прочитан не весь (файл больше 16 МБ"},
    {"LogFifo", "Kvelto.log", Made::Fifo, ""},
    {"LogDevZero", "Kvelto.log", Made::DevZero, ""},
    {"LogFolder", "Kvelto.log", Made::Folder, ""},
    {"SettingsFifo", "Kvelto.ini", Made::Fifo, "Ошибка при открытии файла конфигурации"},
    {"SettingsDevZero", "Kvelto.ini", Made::DevZero, "Ошибка при открытии файла конфигурации"},
};

} // namespace

TEST_P(FileFaultTest, TheProgramStartsTicksTellsItOnceAndEndsCleanly)
{
    const FileFault &fault = GetParam();
    const QString file = QString::fromLatin1(fault.file);
    if (file != QStringLiteral("Kvelto.ini")) {
        ASSERT_TRUE(doors().writeTo(path("Kvelto.ini")));
    }
    make(file, fault.made);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    startService();
    ASSERT_TRUE(ticking(port)) << int(port.control()) << program.readAllStandardError().toStdString();
    // A quarter of a gigabyte would be 0.25 s of /dev/zero: memory stays that of a program.
    EXPECT_LT(peakMemoryKib(), 256 * 1024);

    const bool logReadable = file != QStringLiteral("Kvelto.log");
    const QString told = QString::fromUtf8(fault.told);
    if (logReadable && !told.isEmpty()) {
        ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 10000)) << dump();
        EXPECT_EQ(log().filter(QRegularExpression(u'^' + QRegularExpression::escape(told))).size(), 1)
            << dump();
    }
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    if (logReadable) {
        EXPECT_EQ(log().last(), QStringLiteral("Выход из программы")) << dump();
        for (const QString &line : log())
            EXPECT_LE(line.size(), 4096) << line.left(200).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Program, FileFaultTest, ::testing::ValuesIn(FileFaults),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderTest, SettingsCommandsRefuseASettingsFileThatIsNoFile)
{
    const struct {
        const char *name;
        Made made;
        const char *said;
    } cases[] = {
        {"FIFO", Made::Fifo, "not a regular file but a FIFO"},
        {"/dev/zero", Made::DevZero, "not a regular file but a device"},
        {"huge", Made::Huge, "is larger than 65536 bytes: not a settings file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("Kvelto.ini"));
        make(QStringLiteral("Kvelto.ini"), c.made);
        for (const QStringList &arguments :
            {QStringList{"--show-settings"}, QStringList{"--set", "Login=me"}}) {
            const kvelto::testing::CommandOutcome outcome
                = kvelto::testing::runCommand(QStringLiteral(KVELTO_E2E_PROGRAM), dir.path(), arguments);
            EXPECT_EQ(outcome.exitCode, 1) << arguments.join(' ').toStdString();
            EXPECT_TRUE(outcome.errors.contains(QString::fromUtf8(c.said))) << outcome.errors.toStdString();
        }
    }
}

TEST_F(FolderTest, OneLongValueInKveltoConfMakesOneBoundedLine)
{
    ASSERT_TRUE(doors().writeTo(path("Kvelto.ini")));
    writeConf("[outbox]\ngive_up_hours = " + QByteArray(1024 * 1024, '9') + "\n");
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    start();
    // Told once start-up has logged its own lines.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log().filter(QStringLiteral("outbox/give_up_hours")).isEmpty(); }, 10000))
        << dump();
    const QStringList lines = log().filter(QStringLiteral("outbox/give_up_hours"));
    ASSERT_EQ(lines.size(), 1) << dump();
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("… [строка обрезана]")));
    for (const QString &line : kvelto::testing::logFileLines(path("Kvelto.log")))
        EXPECT_LE(line.size(), 23 + 4096);
    terminate();
}

// The messages a crash left readable among ten megabytes of damage go out;
// the file is kept aside and the program is a program of its usual size.
TEST_F(FolderTest, ADamagedOutboxOfTenMegabytesCostsOneBoundedLineAndLosesNoReadableMessage)
{
    ASSERT_TRUE(doors().writeTo(path("Kvelto.ini")));
    // Queued a minute ago: not yet too old to be sent.
    const QByteArray queued
        = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs).toLatin1();
    // Texts as the window makes them: the stamp, then the words.
    const QByteArray first = queued + "\t(912)345-6789\t05.03.2024  07:09:03 first\n";
    const QByteArray last = queued + "\t(912)345-6789\t05.03.2024  07:09:04 last\n";
    const QByteArray unreadable = queued + "\t(912)345-6789\tnot \xFF UTF-8\n";
    QByteArray damage;
    while (damage.size() < 10 * 1024 * 1024)
        damage += "\x01\x02 garbage of a crash \xFE\n";
    const QByteArray bytes = "Kvelto outbox 1\n" + first + unreadable + damage + last;
    write(QStringLiteral("Kvelto.outbox"), bytes);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Из прошлого запуска в очереди сообщений: 2"), 10000)) << dump();
    const QStringList told = log().filter(QStringLiteral("Файл очереди СМС Kvelto.outbox прочитан не весь"));
    ASSERT_EQ(told.size(), 1) << dump();
    EXPECT_TRUE(told.first().contains(QStringLiteral("строки 3, 4, 5, 6, 7 и ещё ")))
        << told.first().toStdString();
    EXPECT_LE(told.first().size(), 4096);
    EXPECT_EQ(kvelto::testing::fileBytes(path("Kvelto.outbox.bad")), bytes);

    QElapsedTimer sending;
    sending.start();
    while (messages().size() < 2 && sending.elapsed() < 15000)
        QTest::qWait(50);
    EXPECT_EQ(messages(), (QStringList{"79123456789| first", "79123456789| last"}));
    ASSERT_TRUE(ticking(port));
    EXPECT_LT(peakMemoryKib(), 256 * 1024);
    terminate();
}

TEST_F(FolderTest, ASecondProgramOnTheSameFolderRefusesAndTheFirstGoesOn)
{
    ASSERT_TRUE(doors().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    start();
    for (const QStringList &mode : {QStringList{}, QStringList{"--service"}}) {
        QProcess second;
        second.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(KVELTO_E2E_PROGRAM), mode + QStringList{"--virtual-port", "port.bin"});
        ASSERT_TRUE(second.waitForFinished(20000)) << "two programs guard one folder";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(second.readAllStandardError().contains("another Kvelto already runs in"));
    }
    EXPECT_EQ(log().count(QStringLiteral("Запуск программы")), 1) << dump();
    // The settings command keeps its own refusal.
    const kvelto::testing::CommandOutcome set = kvelto::testing::runCommand(
        QStringLiteral(KVELTO_E2E_PROGRAM), dir.path(), {"--set", "Login=other"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(set.errors.contains(QStringLiteral("Kvelto is running in"))) << set.errors.toStdString();
    ASSERT_TRUE(ticking(port));
    terminate();
}

// A signal that comes while Qt is still loading its platform plugin, long
// before the window, closes the program as any other: the start runs to its
// end, the settings are saved and the exit is logged.
TEST_F(FolderTest, ASignalBeforeTheWindowExistsEndsTheProgramCleanly)
{
    ASSERT_TRUE(doors().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The moment the signal is caught the program is stopped, looked at
        // and sent the signal. Caught while Qt's platform plugin is not yet
        // loaded, Qt has not even begun; a busy machine may let the program
        // get past that before it is seen, so it is tried a few times. Every
        // try must end cleanly.
        bool caughtBeforeQt = false;
        for (int attempt = 0; attempt < 5 && !caughtBeforeQt; ++attempt) {
            QFile::remove(path("Kvelto.log"));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            program.setProcessEnvironment(env);
            program.setWorkingDirectory(dir.path());
            program.start(QStringLiteral(KVELTO_E2E_PROGRAM), {"--virtual-port", "port.bin"});
            ASSERT_TRUE(program.waitForStarted(10000));
            const pid_t pid = pid_t(program.processId());
            const QString proc = QStringLiteral("/proc/%1/").arg(pid);
            QElapsedTimer waited;
            waited.start();
            bool caught = false;
            while (!caught && waited.elapsed() < 10000) {
                const QByteArray status = kvelto::testing::fileBytes(proc + QStringLiteral("status"));
                const qsizetype at = status.indexOf("SigCgt:");
                if (at < 0)
                    continue;
                const quint64 mask = status.mid(at + 7, status.indexOf('\n', at) - at - 7)
                                         .trimmed()
                                         .toULongLong(nullptr, 16);
                caught = (mask >> (signal - 1)) & 1;
            }
            ASSERT_TRUE(caught);
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            caughtBeforeQt
                = !kvelto::testing::fileBytes(proc + QStringLiteral("maps")).contains("libqoffscreen");
            ASSERT_EQ(::kill(pid, signal), 0);
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
            ASSERT_TRUE(program.waitForFinished(15000));
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
            const QStringList lines = log();
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.first(), QStringLiteral("Запуск программы"));
            EXPECT_EQ(lines.last(), QStringLiteral("Выход из программы")) << dump();
        }
        EXPECT_TRUE(caughtBeforeQt) << "the signal is caught only once Qt has started";
    }
}

// In the window, a start-up box waits for a person's OK; a signal closes the
// box for them, and then the program as any other signal does.
TEST_F(FolderTest, ASignalWhileAStartUpBoxWaitsEndsTheProgramCleanly)
{
    PortFile port(path("port.bin")); // and no Kvelto.ini: the warning box of a first start
    ASSERT_TRUE(port.create(0x00));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(KVELTO_E2E_PROGRAM), {"--virtual-port", "port.bin"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString warning
        = QStringLiteral("Ошибка при открытии файла конфигурации, будут использованы настройки по умолчанию");
    ASSERT_TRUE(waitForLog(warning, 15000)) << dump();
    EXPECT_FALSE(log().contains(QStringLiteral("Начало соединения с сервером"))) << "the box is open";

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(15000)) << "the box still waits\n" << dump();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines = log();
    EXPECT_TRUE(lines.contains(QStringLiteral("Начало соединения с сервером"))) << dump();
    EXPECT_EQ(lines.last(), QStringLiteral("Выход из программы")) << dump();
}
