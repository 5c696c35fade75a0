// Messages that arrive, through the built program: a gateway gone for two
// minutes in the middle of an alarm, and kills at random moments while
// messages wait for a slow gateway.
#include "e2e_support.h"
#include "outbox/outbox_file.h"
#include "support/conf_file.h"
#include "support/qt_print.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <iostream>

using namespace kvelto::e2e;
using kvelto::testing::sentMessage;

namespace
{

const char *Phone1 = "(912)345-6789";
const char *Phone2 = "(922)000-1111";
const char *Phone3 = "(933)222-3333";

IniBytes common()
{
    IniBytes ini
        = IniBytes().position(100, 80).port("$278").delays("0 ", "5 ", "0 ").login("user").password("secret");
    for (int input = 1; input <= 8; ++input)
        ini.mode(input, 6); // "Отключен"
    return ini.testPhone("(999)123-4567")
        .phone(1, Phone1)
        .phone(2, Phone2)
        .phone(3, Phone3)
        .phone(4, "(   )   -    ")
        .phone(5, "(   )   -    ");
}

class OutboxJourneyTest : public ProgramTest
{
protected:
    void writeConf(const QByteArray &text) { ASSERT_TRUE(kvelto::test::writeKveltoConf(dir.path(), text)); }

    QList<kvelto::outbox::StoredSms> stored() const
    {
        return kvelto::outbox::decodeOutbox(kvelto::testing::fileBytes(path("Kvelto.outbox"))).messages;
    }

    // "phones|text" of every send request, stamp included.
    QStringList sentWhole() const
    {
        QStringList sent;
        for (const auto &request : gateway.requests())
            if (const auto message = sentMessage(request.target))
                sent << message->phones + u'|' + message->text;
        return sent;
    }
};

TEST_F(OutboxJourneyTest, AGatewayGoneForTwoMinutesDuringAnAlarmGetsEveryMessageOnceInOrder)
{
    // A fire loop on input 4, a disarming contact on input 3; telephones 1
    // and 2 hear of the alarm, telephone 1 of the disarm and of troubles.
    ASSERT_TRUE(common().mode(3, 4).mode(4, 2).smsTo(4, 1).smsTo(4, 2).smsTo(2, 1).smsTo(3, 1).writeTo(
        path("Kvelto.ini")));
    writeConf("[outbox]\nbackoff_limit = 5\n[trouble]\ngateway_down_minutes = 1\n");
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x04)); // disarming contact open, fire loop closed
    start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Результат 100.00"), 10000)) << dump();
    gateway.stop();
    const QDateTime down = QDateTime::currentDateTime();

    port.setInputs(0x0C); // the fire loop opens
    ASSERT_TRUE(waitForLog(QStringLiteral("Текст СМС: Вход4 "), 3000)) << dump();
    ASSERT_TRUE(waitForLog(QStringLiteral("Ошибка в режиме 3"), 10000)) << dump();
    port.setInputs(0x08); // disarmed by the contact, the loop still open
    ASSERT_TRUE(waitForLog(QStringLiteral("Снятие с охраны"), 3000)) << dump();

    // Two minutes without a gateway; the tick goes on all the while.
    while (down.msecsTo(QDateTime::currentDateTime()) < 120000) {
        ASSERT_EQ(program.state(), QProcess::Running);
        QTest::qWait(1000);
    }
    EXPECT_TRUE(waitForControl(port, 0x2A, 3000));
    const std::size_t requestsBefore = gateway.requestCount();
    ASSERT_TRUE(gateway.start(KVELTO_E2E_GATEWAY_PORT)) << gateway.error();
    gateway.setReply({kvelto::test::StubReply::Kind::Answer, 200, "OK", {}});

    const QString recovered = QStringLiteral("Соединение со шлюзом СМС восстановлено, перерыв 2 мин");
    ASSERT_TRUE(waitForLog(recovered, 15000)) << dump();
    ASSERT_TRUE(gateway.waitForRequests(requestsBefore + 4, std::chrono::seconds(15)));
    QTest::qWait(200);
    const QStringList sent = messages();
    // The alarm's first message was tried while the gateway was away; every
    // message arrived once it was back, once each, in the order made.
    EXPECT_EQ(sent,
        (QStringList{"79123456789| Тревога Вход4 ", "79220001111| Тревога Вход4 ",
            "79123456789| Снятие с охраны", "79123456789| " + recovered}));
    const QStringList lines = log();
    const qsizetype retries
        = lines.filter(QRegularExpression("^Повторная отправка №\\d+ на 9123456789 в ")).size();
    EXPECT_GE(retries, 20) << dump();
    EXPECT_EQ(lines.count(QStringLiteral("Ошибка в режиме 3")), retries);
    EXPECT_EQ(lines.filter(QRegularExpression("^Шлюз СМС не отвечает с ")).size(), 1);
    EXPECT_TRUE(stored().isEmpty());
    terminate();
}

// A kill -9 at random moments, again and again, while a slow gateway keeps
// messages waiting: after the restarts every message has arrived, and only
// one that was in flight at a kill may have arrived twice.
TEST_F(OutboxJourneyTest, KillsAtRandomMomentsLoseNoMessage)
{
    constexpr int Kills = 30;
    // A key switch on input 1: open arms (telephones 1 to 3 are told),
    // closed disarms (telephones 1 and 2).
    ASSERT_TRUE(common().mode(1, 5).smsTo(1, 1).smsTo(1, 2).smsTo(1, 3).smsTo(2, 1).smsTo(2, 2).writeTo(
        path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00));
    gateway.setReply({kvelto::test::StubReply::Kind::Answer, 200, "OK", std::chrono::milliseconds(150)});

    QRandomGenerator random(20240305);
    QElapsedTimer clock;
    clock.start();
    struct Toggle {
        qint64 at;
        bool arms;
    };
    struct Run {
        QList<Toggle> toggles;
        qint64 killedAt = 0;
    };
    QList<Run> runs;
    // Events of the same kind at least 1.3 s apart carry different stamps,
    // so every message text is one of a kind.
    qint64 lastOfKind[2] = {-10000, -10000}; // arming, disarming
    QStringList heldAtKills; // "phones|text" in the file each kill left
    QStringList inFlightAtKills; // the last message the gateway got before each kill

    for (int r = 1; r <= Kills; ++r) {
        SCOPED_TRACE(r);
        Run run;
        port.setInputs(0x00); // each start finds the switch closed: nothing happens at start
        ASSERT_NO_FATAL_FAILURE(start(r));
        const std::size_t requestsAtStart = gateway.requestCount();
        bool open = false;
        for (int toggles = random.bounded(1, 4); toggles > 0; --toggles) {
            const int kind = open ? 1 : 0;
            const qint64 earliest = std::max(lastOfKind[kind] + 1300,
                run.toggles.isEmpty() ? clock.elapsed() : run.toggles.last().at + 650);
            QTest::qWait(int(std::max<qint64>(earliest - clock.elapsed(), 0)));
            open = !open;
            port.setInputs(open ? 0x01 : 0x00);
            run.toggles.append({clock.elapsed(), open});
            lastOfKind[kind] = run.toggles.last().at;
        }
        QTest::qWait(int(random.bounded(0, 1200)));
        program.kill(); // SIGKILL
        run.killedAt = clock.elapsed();
        ASSERT_TRUE(program.waitForFinished(10000));
        runs << run;
        for (const auto &sms : stored())
            heldAtKills << QStringLiteral("7") + QString(sms.phoneText).remove(QRegularExpression("\\D"))
                    + u'|' + sms.msg;
        const auto requests = gateway.requests();
        for (std::size_t i = requests.size(); i > requestsAtStart; --i)
            if (const auto message = sentMessage(requests[i - 1].target)) {
                inFlightAtKills << message->phones + u'|' + message->text;
                break;
            }
    }

    // The last start: everything left goes out.
    port.setInputs(0x00);
    ASSERT_NO_FATAL_FAILURE(start(Kills + 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(path("Kvelto.outbox")) && stored().isEmpty(); }, 60000))
        << stored().size() << " still stored";
    terminate();

    // The events each run logged, in order, answer its switch's toggles in
    // order: a toggle at most 100 ms before the kill may have gone unseen.
    QList<QStringList> events; // per run, "stamp|arms" or "stamp|disarms"
    for (const QString &line : kvelto::testing::logFileLines(path("Kvelto.log"))) {
        const QString text = line.mid(23);
        if (text == QStringLiteral("Запуск программы"))
            events.append(QStringList());
        else if (text == QStringLiteral("Охрана включена") || text == QStringLiteral("Снятие с охраны"))
            events.last() << line.left(20)
                    + (text.startsWith(u'О') ? QStringLiteral("|arms") : QStringLiteral("|disarms"));
    }
    ASSERT_EQ(events.size(), Kills + 1);
    EXPECT_TRUE(events.last().isEmpty());
    // What each event owed, once it was half a second older than its kill:
    // time enough for the tick to see it and the writer to store it.
    QStringList owed;
    int tooYoung = 0;
    for (int r = 0; r < Kills; ++r) {
        const Run &run = runs[r];
        ASSERT_LE(events[r].size(), run.toggles.size()) << "run " << r + 1;
        for (qsizetype j = 0; j < events[r].size(); ++j) {
            const QString stamp = events[r][j].left(20);
            const bool arms = events[r][j].endsWith(QStringLiteral("|arms"));
            EXPECT_EQ(arms, run.toggles[j].arms) << "run " << r + 1 << " event " << j;
            if (run.killedAt - run.toggles[j].at < 500) {
                ++tooYoung;
                continue;
            }
            const QStringList phones = arms ? QStringList{"79123456789", "79220001111", "79332223333"}
                                            : QStringList{"79123456789", "79220001111"};
            for (const QString &number : phones)
                owed << number + u'|' + stamp
                        + (arms ? QStringLiteral(" Охрана включена") : QStringLiteral(" Снятие с охраны"));
        }
    }
    ASSERT_GE(owed.size(), 2 * Kills) << "too few events to judge";

    const QStringList sent = sentWhole();
    QMap<QString, int> arrivals;
    for (const QString &message : sent)
        ++arrivals[message];
    for (const QString &message : owed + heldAtKills)
        EXPECT_GE(arrivals.value(message), 1) << "lost: " << message.toStdString();
    int duplicates = 0;
    for (auto it = arrivals.begin(); it != arrivals.end(); ++it) {
        const int extra = it.value() - 1;
        duplicates += extra;
        EXPECT_LE(extra, inFlightAtKills.count(it.key()))
            << "sent twice, not in flight at a kill: " << it.key().toStdString();
    }
    std::cout << "[   INFO   ] " << Kills << " kills; " << sent.size() << " messages sent for "
              << arrivals.size() << " made, " << duplicates << " sent twice; " << owed.size()
              << " owed by events, " << tooYoung << " events too close to their kill to judge\n";
    // No file a killed writer left behind stays.
    EXPECT_EQ(QDir(dir.path()).entryList({"Kvelto.outbox.*"}, QDir::Files), QStringList());
}

} // namespace
