// Whole journeys through the built program, as its user and its wiring see
// them: the port file, "Kvelto.log", the gateway's requests, "Kvelto.ini".
#include "e2e_support.h"
#include "support/qt_print.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

using namespace kvelto::e2e;

namespace
{

const char *Phone1 = "(912)345-6789";
const char *Phone2 = "(922)000-1111";

// Door on input 1, arming contact on 2, disarming contact on 3.
IniBytes doorAndContacts()
{
    return IniBytes()
        .position(100, 80)
        .port("$278")
        .delays("5 ", "5 ", "5 ")
        .login("user")
        .password("secret")
        .mode(1, 1)
        .mode(2, 3)
        .mode(3, 4)
        .mode(4, 1)
        .mode(5, 1)
        .mode(6, 1)
        .mode(7, 1)
        .mode(8, 1)
        .testPhone("(999)123-4567")
        .phone(1, Phone1)
        .phone(2, Phone2)
        .phone(3, "(   )   -    ")
        .phone(4, "(   )   -    ")
        .phone(5, "(   )   -    ")
        .smsTo(1, 1)
        .smsTo(1, 2)
        .smsTo(2, 1)
        .smsTo(3, 1)
        .smsTo(3, 2);
}

// A fire loop ("Всегда") on input 4, a disarming contact on input 3; only
// telephone 2 hears of alarms raised while not armed.
IniBytes fireLoop()
{
    return doorAndContacts().mode(2, 1).mode(4, 2).smsTo(4, 2);
}

class JourneyTest : public ProgramTest
{
};

} // namespace

TEST_F(JourneyTest, ArmedByContactDoorOpenedAlarmThenDisarmedByContact)
{
    ASSERT_TRUE(doorAndContacts().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06)); // arming and disarming contacts open, door closed
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();

    port.setInputs(0x04); // the arming contact closes
    ASSERT_TRUE(waitForLog(QStringLiteral("Ставим под охрану"), 3000)) << dump();
    ASSERT_TRUE(waitForLog(QStringLiteral("Охрана включена"), 9000)) << dump();

    port.setInputs(0x05); // the door opens
    ASSERT_TRUE(waitForLog(QStringLiteral("Нарушение шлейфов"), 3000)) << dump();
    ASSERT_TRUE(waitForLog(QStringLiteral("Текст СМС: Вход1 "), 9000)) << dump();
    // The siren sounds (control bit 3 cleared) with the red lamp flashing.
    QElapsedTimer sirenWait;
    sirenWait.start();
    bool sirenOn = false;
    while (!sirenOn && sirenWait.elapsed() < 3000) {
        const quint8 control = port.control();
        sirenOn = control == 0x21 || control == 0x23;
        QTest::qWait(5);
    }
    EXPECT_TRUE(sirenOn) << int(port.control());

    port.setInputs(0x03); // arming contact open again, disarming contact closes
    ASSERT_TRUE(waitForLog(QStringLiteral("Снятие с охраны"), 3000)) << dump();
    ASSERT_TRUE(gateway.waitForRequests(6, std::chrono::seconds(10)));

    const QStringList lines = log();
    const QStringList journey = {
        QStringLiteral("Ставим под охрану"),
        QStringLiteral("Охрана включена"),
        QStringLiteral("Нарушение шлейфов"),
        QStringLiteral("Сработал вход1 в режиме \"Вход\""),
        QStringLiteral("Тревога"),
        QStringLiteral("Текст СМС: Вход1 "),
        QStringLiteral("Снятие с охраны"),
    };
    qsizetype at = 0;
    for (const QString &step : journey) {
        at = lines.indexOf(step, at);
        EXPECT_GE(at, 0) << step.toStdString() << "\n" << dump();
    }
    EXPECT_EQ(messages(),
        QStringList({
            QStringLiteral("79123456789| Охрана включена"),
            QStringLiteral("79220001111| Охрана включена"),
            QStringLiteral("79123456789| Тревога Вход1 "),
            QStringLiteral("79220001111| Тревога Вход1 "),
            QStringLiteral("79123456789| Снятие с охраны"),
        }));
    terminate();
}

TEST_F(JourneyTest, FireLoopWhileDisarmedChirpsWithSteadyRedAndTellsItsColumnOnly)
{
    ASSERT_TRUE(fireLoop().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x04)); // disarming contact open, fire loop closed
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();
    EXPECT_TRUE(waitForControl(port, 0x2A, 3000)); // green flash while disarmed

    port.setInputs(0x0C); // the fire loop opens
    ASSERT_TRUE(waitForLog(QStringLiteral("В режиме \"Всегда\" сработал Вход4 "), 3000)) << dump();
    ASSERT_TRUE(waitForLog(QStringLiteral("Тревога"), 1000)) << dump();

    // The line is logged inside the tick that writes the new outputs at its
    // end; from the next write on the red lamp is steady (bit 1 clear)
    // and the siren sounds only in its chirps.
    ASSERT_TRUE(waitForControl(port, 0x21, 3000) || waitForControl(port, 0x29, 1000));
    // Every look until a chirp and a pause between chirps have both been seen.
    QElapsedTimer watch;
    watch.start();
    bool chirped = false, quiet = false;
    while (!(chirped && quiet) && watch.elapsed() < 10000) {
        const quint8 control = port.control();
        EXPECT_TRUE(control == 0x29 || control == 0x21) << int(control);
        chirped = chirped || control == 0x21;
        quiet = quiet || control == 0x29;
        QTest::qWait(5);
    }
    EXPECT_TRUE(chirped);
    EXPECT_TRUE(quiet);

    ASSERT_TRUE(gateway.waitForRequests(2, std::chrono::seconds(10)));
    EXPECT_EQ(messages(), QStringList({QStringLiteral("79220001111| Тревога Вход4 ")}));
    terminate();
}

TEST_F(JourneyTest, GatewayDownDuringAlarmIsLoggedAndTheControllerGoesOn)
{
    ASSERT_TRUE(fireLoop().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x04));
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();
    gateway.stop();

    port.setInputs(0x0C);
    ASSERT_TRUE(waitForLog(QStringLiteral("Ошибка в режиме 3"), 10000)) << dump();
    EXPECT_TRUE(waitForControl(port, 0x21, 3000)); // still chirping

    // The message waits for another try.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !log().filter(QRegularExpression("^Повторная отправка №1 на 9220001111 в ")).isEmpty();
        },
        3000))
        << dump();

    port.setInputs(0x08); // the disarming contact closes
    ASSERT_TRUE(waitForLog(QStringLiteral("Снятие с охраны"), 3000)) << dump();
    EXPECT_TRUE(waitForControl(port, 0x2A, 3000));
    terminate();
    // Both wait for the next start, the disarm's behind the alarm's.
    const QString head = QStringLiteral("Не отправлено, остаётся в очереди до следующего запуска: ");
    const QStringList unsent = log().filter(QRegularExpression("^" + head));
    ASSERT_EQ(unsent.size(), 2) << dump();
    EXPECT_TRUE(unsent[0].startsWith(head + "9220001111  ") && unsent[0].endsWith(" Тревога Вход4 "))
        << dump();
    EXPECT_TRUE(unsent[1].startsWith(head + "9123456789  ") && unsent[1].endsWith(" Снятие с охраны"))
        << dump();
}

TEST_F(JourneyTest, TerminationSavesTheWindowPositionAndLogsTheExitLast)
{
    const IniBytes ini = doorAndContacts().reserved(0xAB);
    ASSERT_TRUE(ini.writeTo(path("Kvelto.ini")));
    ASSERT_TRUE(QFile::setPermissions(path("Kvelto.ini"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x06));
    start();
    terminate();

    const QByteArray saved = kvelto::testing::fileBytes(path("Kvelto.ini"));
    ASSERT_EQ(saved.size(), 224);
    EXPECT_EQ(saved.mid(8), ini.bytes().mid(8));
    const qint32 left = qFromLittleEndian<qint32>(saved.constData());
    const qint32 top = qFromLittleEndian<qint32>(saved.constData() + 4);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(top, 80);
    EXPECT_EQ(QFileInfo(path("Kvelto.ini")).permissions() & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(log().last(), QStringLiteral("Выход из программы"));
    EXPECT_EQ(log().at(log().size() - 2), QStringLiteral("Сохранение настроек при выходе из программы"));
}
