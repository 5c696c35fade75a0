#pragma once
// The built program on a virtual port file with a broker the test starts:
// its wiring, Kvelto.conf for the broker as the README tells a user to write
// it, a probe subscribed as a hub is, commands and what the log says of them.
#include "e2e/e2e_support.h"
#include "conf_file.h"
#include "mqtt_probe.h"
#include "qt_print.h"
#include "test_broker.h"

#include <algorithm>

namespace kvelto::e2e
{

// Input 1 a door ("Вход"), 2 unused ("Отключен"), 3 a disarming contact
// ("Снятие"), 4 a fire loop ("Всегда"), 5-8 doors. No delays, so arming and
// alarms complete at the next tick; siren time 5 s.
inline IniBytes wiring()
{
    return IniBytes()
        .position(100, 80)
        .port("$278")
        .delays("0 ", "5 ", "0 ")
        .login("user")
        .password("secret")
        .mode(1, 1)
        .mode(2, 6)
        .mode(3, 4)
        .mode(4, 2)
        .mode(5, 1)
        .mode(6, 1)
        .mode(7, 1)
        .mode(8, 1)
        .testPhone("(999)123-4567")
        .phone(1, "(912)345-6789")
        .phone(2, "(   )   -    ")
        .phone(3, "(   )   -    ")
        .phone(4, "(   )   -    ")
        .phone(5, "(   )   -    ");
}

// Port lines: bit 2 the disarming contact (open: 1), bit 3 the fire loop.
constexpr quint8 Quiet = 0x04; // disarming contact open, every loop closed
constexpr quint8 FireOpen = 0x0C;
constexpr quint8 DisarmContactClosed = 0x00;

const QByteArray Code = "2468";
const QString MqttPassword = QStringLiteral("Mqtt-Pa55-word");

// How the program and the probe reach the broker.
struct Access {
    QString user;
    QString password;
    bool tls = false;
};

class BrokerJourneyTest : public ProgramTest
{
protected:
    explicit BrokerJourneyTest(
        kvelto::test::TestBroker::Kind kind = kvelto::test::TestBroker::Kind::Mosquitto)
        : broker(kind)
    {
    }

    // Kvelto.conf for the test broker, as the README tells a user to write it.
    void writeConf(const Access &access = {}, const QString &extra = {})
    {
        QString text = QStringLiteral("[mqtt]\nhost = 127.0.0.1\nport = %1\ncode = %2\nkeepalive = 5\n")
                           .arg(broker.port())
                           .arg(QString::fromLatin1(Code));
        if (!access.user.isEmpty())
            text += QStringLiteral("user = %1\npassword = %2\n").arg(access.user, access.password);
        if (access.tls)
            text += QStringLiteral("tls_ca_file = %1\n").arg(broker.tls().caCert);
        text += extra;
        ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(), text.toUtf8()));
    }

    QString brokerName() const { return QStringLiteral("127.0.0.1:%1").arg(broker.port()); }
    QString connectedLine() const
    {
        return QStringLiteral("MQTT: соединение с брокером %1 установлено").arg(brokerName());
    }

    // The program with its wiring, on the quiet port, connected to the broker.
    void startConnected(PortFile &port)
    {
        ASSERT_TRUE(wiring().writeTo(path("Kvelto.ini")));
        ASSERT_TRUE(port.create(Quiet));
        start();
        ASSERT_TRUE(waitForLog(connectedLine(), 15000)) << dump() << broker.log().toStdString();
    }

    void connectProbe(const Access &access = {})
    {
        kvelto::test::ProbeOptions options;
        options.port = broker.port();
        options.user = access.user;
        options.password = access.password;
        if (access.tls)
            options.caFile = broker.tls().caCert;
        ASSERT_TRUE(probe.connect(options, {QStringLiteral("kvelto/#"), QStringLiteral("homeassistant/#")}))
            << probe.error().toStdString();
    }

    // Index of the first message from index from with the payload on the topic.
    std::optional<size_t> seen(
        const QString &topic, const QByteArray &payload, size_t from = 0, int timeoutMs = 10000)
    {
        return probe.waitFor(topic, payload, timeoutMs, from);
    }

    // Sends a command and waits for the program's log line about it.
    void command(const QByteArray &payload, const QString &logged)
    {
        const int before = int(log().count(logged));
        ASSERT_TRUE(probe.publish(QStringLiteral("kvelto/command"), payload));
        ASSERT_TRUE(waitForLog(logged, 10000, before + 1)) << payload.toStdString() << "\n" << dump();
    }

    // Waits until the program has done all that the commands sent before
    // made it do: a command it does not know is logged and published after.
    void flushCommands()
    {
        const QString skipped
            = QStringLiteral("Неизвестная команда \"FLUSH\" из MQTT kvelto/command пропущена");
        const size_t from = probe.count();
        command("FLUSH", skipped);
        ASSERT_TRUE(probe.waitFor(
            [&](const kvelto::test::ProbeMessage &m) {
                return m.topic == QStringLiteral("kvelto/log") && m.payload.endsWith(skipped.toUtf8());
            },
            10000, from))
            << probe.dump();
    }

    // Waits until a log line starts with the text; false after timeoutMs.
    bool waitForLogStartingWith(const QString &text, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                const QStringList lines = log();
                return std::any_of(
                    lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(text); });
            },
            timeoutMs);
    }
    QString lostLine() const
    {
        return QStringLiteral("MQTT: соединение с брокером %1 потеряно: ").arg(brokerName());
    }

    // Waits until the control byte has changed the number of times while
    // the test looks at it: the tick is running.
    bool controlKeepsChanging(PortFile &port, int changes)
    {
        quint8 last = port.control();
        int seenChanges = 0;
        QElapsedTimer timer;
        timer.start();
        while (seenChanges < changes && timer.elapsed() < 30000) {
            const quint8 now = port.control();
            if (now != last) {
                ++seenChanges;
                last = now;
            }
            QTest::qWait(5);
        }
        return seenChanges >= changes;
    }

    void SetUp() override
    {
        ProgramTest::SetUp();
        errorFile = path(QStringLiteral("stderr.txt"));
    }

    kvelto::test::TestBroker broker;
    kvelto::test::MqttProbe probe;
};

} // namespace kvelto::e2e
