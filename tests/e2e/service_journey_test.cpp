// The program as a service: without a display, its folder given with --dir,
// boxes as log lines, the alarm journey on the virtual port, SIGTERM with the
// exit save.
#include "service_support.h"

#include <QRegularExpression>
#include "support/conf_file.h"
#include "support/qt_print.h"

using namespace kvelto::e2e;

namespace
{

// Door on input 1, arming contact on 2, disarming contact on 3.
const QStringList DoorAndContacts = {"InpMode1=Вход", "InpMode2=Охрана", "InpMode3=Снятие",
    "InpMode4=Отключен", "InpMode5=Отключен", "InpMode6=Отключен", "InpMode7=Отключен", "InpMode8=Отключен",
    "TimeExit=0", "TimeIn=0", "TimeAlarm=5", "Login=user", "Password=secret", "Phone1=9123456789"};

class ServiceJourney : public ServiceTest
{
};

TEST_F(ServiceJourney, RunsTheAlarmJourneyWithoutADisplayAndEndsOnSigtermWithTheExitSave)
{
    configure(DoorAndContacts);
    const QByteArray settings = kvelto::testing::fileBytes(path("Kvelto.ini"));
    const ino_t settingsFile = fileInode(path("Kvelto.ini"));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06)); // contacts open, door closed
    startService();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 15000)) << dump() << errors().toStdString();

    port.setInputs(0x04); // the arming contact closes
    ASSERT_TRUE(waitForLog(QStringLiteral("Охрана включена"), 5000)) << dump();
    port.setInputs(0x06);
    port.setInputs(0x07); // the door opens
    ASSERT_TRUE(waitForLog(QStringLiteral("Текст СМС: Вход1 "), 5000)) << dump();
    // The siren sounds: control bit 3 cleared.
    QElapsedTimer sirenWait;
    sirenWait.start();
    bool sirenOn = false;
    while (!sirenOn && sirenWait.elapsed() < 5000) {
        sirenOn = (port.control() & 0x08) == 0;
        QTest::qWait(10);
    }
    EXPECT_TRUE(sirenOn);
    port.setInputs(0x02); // the door closes, the disarming contact closes
    ASSERT_TRUE(waitForLog(QStringLiteral("Снятие с охраны"), 5000)) << dump();

    QElapsedTimer sent;
    sent.start();
    while (messages().size() < 3 && sent.elapsed() < 10000)
        QTest::qWait(50);
    EXPECT_EQ(messages(),
        QStringList(
            {"79123456789| Охрана включена", "79123456789| Тревога Вход1 ", "79123456789| Снятие с охраны"}));

    terminate();
    EXPECT_EQ(program.exitCode(), 0);
    // The journal's view: the alarm above warnings, arming and disarming as notices.
    const QStringList journal = errors().split(u'\n', Qt::SkipEmptyParts);
    for (const char *line : {"<3>Нарушение шлейфов", "<3>Тревога", "<3>Текст СМС: Вход1 ",
             "<5>Ставим под охрану", "<5>Охрана включена", "<5>Снятие с охраны", "<6>Результат 100.00"})
        EXPECT_TRUE(journal.contains(QString::fromUtf8(line))) << line << '\n' << errors().toStdString();
    const QStringList lines = log();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2),
        QStringList({"Сохранение настроек при выходе из программы", "Выход из программы"}));
    // The exit save replaced the file with the same record: a window never
    // shown keeps the stored position.
    EXPECT_NE(fileInode(path("Kvelto.ini")), settingsFile);
    EXPECT_EQ(kvelto::testing::fileBytes(path("Kvelto.ini")), settings);
    EXPECT_EQ(fileMode(path("Kvelto.ini")), 0600u);
    // Nothing was written where the program was started.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(lines.filter("Сообщение").size()) << dump();
}

TEST_F(ServiceJourney, EveryBoxBecomesALogLineAndALineOnStandardError)
{
    // No settings file, and a port that cannot switch its data lines to input.
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    {
        QFile file(path("port.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(20);
        file.write("\x01", 1); // present, not bidirectional
    }
    startService();
    ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 15000)) << dump();
    const QString warning
        = QStringLiteral("Ошибка при открытии файла конфигурации, будут использованы настройки по умолчанию");
    const QString epp
        = QStringLiteral("Данный порт не является активным в EPP режиме. Для активации войдите в "
                         "Bios, раздел INTEGRATED PERIPHERALS или др., найдите строку PARALLEL "
                         "PORT MODE: измените режим работы порта на EPP или SPP/EPP.");
    const QStringList lines = log();
    EXPECT_EQ(lines.filter(QStringLiteral("Сообщение \"")),
        QStringList({QStringLiteral("Сообщение \"Предупреждение\": ") + warning,
            QStringLiteral("Сообщение \"Не доступен EPP режим\": ") + epp}));
    // Start-up went on as after OK.
    EXPECT_TRUE(lines.contains("Включен режим входа в регистре данных"));

    terminate();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(log().last(), "Выход из программы");
    // Every log line is on standard error too, for the journal: without its
    // stamp, behind its priority, the boxes' lines as troubles.
    const QStringList errorLines = errors().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(errorLines.contains(QStringLiteral("<4>Сообщение \"Предупреждение\": ") + warning))
        << errors().toStdString();
    EXPECT_TRUE(errorLines.contains(QStringLiteral("<4>Сообщение \"Не доступен EPP режим\": ") + epp));
    // Qt's own messages (a warning of a runtime folder not set) go there too,
    // as lines of their own.
    const QStringList fromLog = errorLines.filter(QRegularExpression(QStringLiteral("^<[3-6]>(?!Qt: )")));
    EXPECT_EQ(fromLog.size(), log().size()) << errors().toStdString();
    EXPECT_EQ(errorLines.value(errorLines.indexOf(QStringLiteral("<6>Запуск программы")) + 1),
        QStringLiteral("<6>Создание объекта Lpt"));
    EXPECT_TRUE(errorLines.contains(QStringLiteral("<6>Выход из программы")));
}

// A mistyped key or a value out of range is told even where its feature is
// off, in the log and so in the journal.
TEST_F(ServiceJourney, KveltoConfsProblemsReachTheJournalEvenWithTheirFeatureOff)
{
    configure(DoorAndContacts);
    ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(),
        "[mqtt]\nqos = 7\nhots = broker\n[web]\nsession_hours = 0\n[gatway]\nhost = sms.example\n"));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06));
    startService();
    const QStringList told{QStringLiteral("Kvelto.conf: неизвестная группа [gatway], её ключи не читаются"),
        QStringLiteral("Kvelto.conf: неизвестный ключ mqtt/hots не читается"),
        QStringLiteral("Kvelto.conf: неверное значение ключа mqtt/qos: \"7\", используется 1"),
        QStringLiteral("Kvelto.conf: неверное значение ключа web/session_hours: \"0\", используется 12")};
    for (const QString &line : told)
        ASSERT_TRUE(waitForLog(line, 15000)) << dump();
    terminate();
    const QStringList journal = errors().split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : told)
        EXPECT_TRUE(journal.contains(QStringLiteral("<4>") + line)) << errors().toStdString();
}

TEST_F(ServiceJourney, SettingsCannotBeChangedUnderARunningProgram)
{
    configure(DoorAndContacts);
    const QByteArray settings = kvelto::testing::fileBytes(path("Kvelto.ini"));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06));
    startService();
    ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 15000)) << dump();

    const CommandOutcome set = runCommand(
        QStringLiteral(KVELTO_E2E_PROGRAM), elsewhere.path(), {"--dir", dir.path(), "--set", "Login=other"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(set.errors.contains(QStringLiteral("Kvelto is running in ") + dir.path()))
        << set.errors.toStdString();
    EXPECT_EQ(kvelto::testing::fileBytes(path("Kvelto.ini")), settings);
    // Reading is no change.
    const CommandOutcome show = runCommand(
        QStringLiteral(KVELTO_E2E_PROGRAM), elsewhere.path(), {"--dir", dir.path(), "--show-settings"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_TRUE(show.out.contains("\nLogin=user\n")) << show.out.toStdString();

    terminate();
    const CommandOutcome after = runCommand(
        QStringLiteral(KVELTO_E2E_PROGRAM), elsewhere.path(), {"--dir", dir.path(), "--set", "Login=other"});
    EXPECT_EQ(after.exitCode, 0) << after.errors.toStdString();
}

} // namespace

namespace
{

// Whether a guarded record is taken up again: on in service mode, off in the
// window, and Kvelto.conf decides in either.
TEST_F(ServiceJourney, TheRestoreSettingDecidesInEitherMode)
{
    struct Case {
        QByteArray conf; // empty: no Kvelto.conf
        const char *logged; // a line Kvelto.conf gives, if any
        bool service;
        bool restored;
    };
    const Case cases[] = {
        {"", nullptr, false, false},
        {"[guard]\nrestore_after_restart = true\n", nullptr, false, true},
        {"", nullptr, true, true},
        {"[guard]\nrestore_after_restart = off\n", nullptr, true, false},
        {"[guard]\nrestore_after_restart = maybe\n",
            "Kvelto.conf: неверное значение ключа guard/restore_after_restart: \"maybe\", используется true",
            true, true},
    };
    configure(DoorAndContacts);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service ? "service " : "window ") + c.conf.toStdString());
        QFile::remove(path("Kvelto.conf"));
        if (!c.conf.isEmpty()) {
            ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(), c.conf));
        }
        QFile state(path("Kvelto.state"));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        state.write("state=5\nguard=on\n");
        state.close();
        QFile::remove(path("Kvelto.log"));

        if (c.service) {
            startService();
            ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 15000)) << dump();
        } else {
            start();
            ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 15000)) << dump();
        }
        const QStringList lines = log();
        EXPECT_EQ(lines.contains(
                      QStringLiteral("Охрана восстановлена после перезапуска (до перезапуска: Тревога)")),
            c.restored)
            << dump();
        if (c.logged) {
            EXPECT_TRUE(lines.contains(QString::fromUtf8(c.logged))) << dump();
        }
        terminate();
        // Whatever the setting, the record tells the state the program left.
        EXPECT_EQ(kvelto::testing::fileBytes(path("Kvelto.state")),
            c.restored ? "state=3\nguard=on\n" : "state=1\nguard=off\n");
    }
}

} // namespace

// Qt's own warnings reach the journal as warnings: a style that does not
// exist, asked for in the environment, makes QApplication warn on two lines,
// in words that come from outside. They arrive as one bounded line behind
// "<4>", and nothing they hold can pass for a line of its own.
TEST_F(ServiceJourney, QtsOwnWarningsReachTheJournalAsWarningsOnOneBoundedLine)
{
    configure(DoorAndContacts);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06));
    QProcessEnvironment style;
    style.insert(
        QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("Bogus\n<3>Forged\t") + QString(6000, u'x'));
    startService(style);
    ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 15000)) << dump();
    terminate();
    const QStringList lines = errors().split(u'\n', Qt::SkipEmptyParts);
    const QStringList warned = lines.filter(QStringLiteral("invalid style override"));
    ASSERT_EQ(warned.size(), 1) << errors().left(2000).toStdString();
    EXPECT_TRUE(warned[0].startsWith(
        QStringLiteral("<4>Qt: QApplication: invalid style override 'Bogus <3>Forged xxx")))
        << warned[0].left(200).toStdString();
    EXPECT_TRUE(warned[0].endsWith(QStringLiteral("… [строка обрезана]")))
        << warned[0].right(80).toStdString();
    EXPECT_LE(warned[0].size(), 3 + 4096);
    // Every line there has its priority: Qt's, the log's, none bare.
    for (const QString &line : lines)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[3-7]>")).match(line).hasMatch())
            << line.left(200).toStdString();
}

// The window keeps Qt's messages as Qt writes them, for whoever started it.
TEST_F(ServiceJourney, TheWindowLeavesQtsMessagesAsQtWritesThem)
{
    configure(DoorAndContacts);
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06));
    errorFile = path("stderr.txt");
    qputenv("QT_STYLE_OVERRIDE", "Bogus");
    start();
    qunsetenv("QT_STYLE_OVERRIDE");
    terminate();
    const QStringList lines = errors().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(
        lines.contains(QStringLiteral("QApplication: invalid style override 'Bogus' passed, ignoring it.")))
        << errors().toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^<\\d>"))).isEmpty())
        << errors().toStdString();
}
