// The outbox behind the window: written before a message goes, emptied only
// by an answer, tried again after a back-off in the messages' order, an
// alarm let through the back-off, given up when hopeless, carried over to
// the next start.
#include "outbox_fixture.h"
#include "support/window_access.h"

#include <QDir>
#include <QRegularExpression>

#include <mutex>

using namespace kvelto;
using namespace kvelto::testing;
using outbox::StoredSms;

namespace
{

const QString Stamp = QStringLiteral("05.03.2024  07:09:03");

QString text(const char *words)
{
    return Stamp + u' ' + QString::fromUtf8(words);
}

TEST_F(OutboxTest, AMessageGoesOnlyOnceItIsWrittenAndLeavesOnlyWithItsAnswer)
{
    openWindow();
    const int writesAtStart = outboxWrites();
    // What the file held when each request reached the gateway.
    std::mutex mutex;
    QList<QList<StoredSms>> heldAtRequest;
    stub.setOnRequest([&](const test::StubRequest &) {
        std::lock_guard lock(mutex);
        heldAtRequest << stored();
    });
    stub.setReply(answer("OK"));

    form->SendSMS(phoneText(1), text("Охрана включена"));
    form->SendSMS(phoneText(2), text("Охрана включена"));
    ASSERT_TRUE(idle());

    EXPECT_EQ(sent(), (QStringList{"79110000001| Охрана включена", "79120000002| Охрана включена"}));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(heldAtRequest.size(), 2);
        // The first went out with both in the file, the second once the
        // first's answer had taken it out.
        ASSERT_EQ(heldAtRequest[0].size(), 2);
        EXPECT_EQ(heldAtRequest[0][0].phoneText, phoneText(1));
        EXPECT_EQ(heldAtRequest[0][1].phoneText, phoneText(2));
        EXPECT_EQ(heldAtRequest[0][0].msg, text("Охрана включена"));
        EXPECT_EQ(heldAtRequest[0][0].queued, clock.time);
        ASSERT_EQ(heldAtRequest[1].size(), 1);
        EXPECT_EQ(heldAtRequest[1][0].phoneText, phoneText(2));
    }
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(QFile::permissions(outboxPath()) & 0x7777,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Written when messages were queued and when they were answered, never
    // by the tick.
    const int writesAfterMessages = outboxWrites();
    EXPECT_GE(writesAfterMessages - writesAtStart, 2);
    EXPECT_LE(writesAfterMessages - writesAtStart, 4);
    for (int i = 0; i < 50; ++i)
        form->Timer1Timer();
    // Whatever the ticks had asked for is written and told.
    ASSERT_TRUE(writer.waitUntilDone(kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(outboxWrites(), writesAfterMessages);
}

TEST_F(OutboxTest, AGatewayThatFailsGetsTheSameMessagesAgainInOrderAfterAGrowingWait)
{
    openWindow();
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    const qsizetype mark = logTexts().size();
    form->SendSMS(phoneText(1), text("Тревога Вход1 "));
    form->SendSMS(phoneText(2), text("Тревога Вход1 "));
    ASSERT_TRUE(idle());

    // The first failed; both wait for the back-off, in their order.
    EXPECT_EQ(sent(), QStringList{"79110000001| Тревога Вход1 "});
    EXPECT_EQ(logSince(mark),
        (QStringList{"9110000001  " + text("Тревога Вход1 "), "Ошибка в режиме 3",
            "Повторная отправка №1 на 9110000001 в 07:09:13"}));
    EXPECT_EQ(form->smsWaiting(), 2);
    EXPECT_EQ(stored().size(), 2);

    // 10 s, 30 s, 1 min after each failure.
    for (const char *next : {"Повторная отправка №2 на 9110000001 в 07:09:43",
             "Повторная отправка №3 на 9110000001 в 07:10:43"}) {
        const qsizetype before = logTexts().size();
        passBackoff();
        ASSERT_TRUE(idle());
        EXPECT_EQ(logSince(before),
            (QStringList{
                "9110000001  " + text("Тревога Вход1 "), "Ошибка в режиме 3", QString::fromUtf8(next)}));
    }

    // The balance may be asked for while the messages wait.
    form->LabelBalansDblClick();
    EXPECT_EQ(form->SMSMode, smBalance);
    ASSERT_TRUE(idle());
    EXPECT_EQ(box->retryAt().time(), QTime(7, 10, 43));

    // The gateway is back: each message once more, in order, then nothing.
    stub.setReply(answer("OK"));
    const qsizetype before = logTexts().size();
    passBackoff();
    ASSERT_TRUE(idle());
    EXPECT_EQ(logSince(before),
        (QStringList{"9110000001  " + text("Тревога Вход1 "), "Необработан Результат OK",
            "9120000002  " + text("Тревога Вход1 "), "Необработан Результат OK"}));
    EXPECT_EQ(sent(),
        (QStringList{"79110000001| Тревога Вход1 ", "79110000001| Тревога Вход1 ",
            "79110000001| Тревога Вход1 ", "79110000001| Тревога Вход1 ", "79120000002| Тревога Вход1 "}));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(box->retryAt().isValid());
    EXPECT_EQ(box->failuresInRow(), 0);
}

// A gateway that takes the request and answers only after the exchange's
// time-out may have sent the message: it goes again, since a lost alarm is
// worse than one told twice, but marked, so the telephone can tell the copy.
// A gateway that closes without answering is not known to have sent it (the
// test above): that goes again as it was.
TEST_F(OutboxTest, AGatewaySlowerThanTheExchangeTimeOutGetsTheMessageAgainMarkedAsARepeat)
{
    openWindow();
    form->SMSSend1->setExchangeTimeoutMs(1000);
    test::StubReply slow = answer("OK");
    slow.delay = std::chrono::milliseconds(kWaitMs);
    stub.setReply(slow);
    const qsizetype mark = logTexts().size();
    form->SendSMS(phoneText(1), text("Тревога Вход1 "));
    ASSERT_TRUE(idle());
    EXPECT_EQ(logSince(mark),
        (QStringList{"9110000001  " + text("Тревога Вход1 "), "Ошибка в режиме 3",
            "Шлюз СМС не ответил за 1 с и мог уже отправить сообщение на 9110000001: оно уйдёт ещё раз с "
            "пометкой \"(повтор)\"",
            "Повторная отправка №1 на 9110000001 в 07:09:13"}));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().msg, text("Тревога Вход1 ") + " (повтор)");

    // The slow gateway ends its exchange; the next answers at once.
    const std::uint16_t port = stub.port();
    stub.stop();
    ASSERT_TRUE(stub.start(port)) << stub.error();
    stub.setReply(answer("OK"));
    passBackoff();
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent(), (QStringList{"79110000001| Тревога Вход1 ", "79110000001| Тревога Вход1  (повтор)"}));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(OutboxTest, ANewAlarmGoesBeforeOlderMessagesWaitingForTheBackoff)
{
    openWindow();
    controlsOf(*form)->CheckBox41->setChecked(true);
    controlsOf(*form)->CheckBox42->setChecked(true);
    controlsOf(*form)->CheckBox32->setChecked(true);
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    form->SendSMS(phoneText(3), text("Охрана включена"));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(box->retryAt().isValid());

    // Still in the back-off: a message of no alarm waits its turn ...
    form->SendSMS(phoneText(4), text("Снятие с охраны"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent().size(), 1);

    // ... an alarm is tried at once; it fails too, and the back-off grows.
    form->AlarmText = QStringLiteral("Вход4 ");
    form->Anxiety();
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent(), (QStringList{"79130000003| Охрана включена", "79110000001| Тревога Вход4 "}));
    EXPECT_EQ(box->failuresInRow(), 2);
    EXPECT_EQ(box->retryAt(), clock.time.addSecs(30));

    // The next alarm, with the gateway back, goes first, all of it; then the
    // rest in the order they were queued.
    stub.setReply(answer("OK"));
    form->AlarmText = QStringLiteral("Вход5 ");
    form->Anxiety(); // now in the alarm state: the column "Тревога"
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent(),
        (QStringList{"79130000003| Охрана включена", "79110000001| Тревога Вход4 ",
            "79110000001| Тревога Вход5 ", "79120000002| Тревога Вход5 ", "79130000003| Охрана включена",
            "79140000004| Снятие с охраны", "79110000001| Тревога Вход4 ", "79120000002| Тревога Вход4 "}));
    EXPECT_TRUE(stored().isEmpty());
}

// What the alarm panel tells of the messages: all the gateway has not yet
// answered, the one on its way included, and since when the oldest waits,
// in the snapshot features are told as it changes.
TEST_F(OutboxTest, ThePanelTellsHowManyMessagesWaitAndSinceWhen)
{
    openWindow();
    QList<SmsBacklog> told;
    QObject::connect(&form->panel(), &AlarmPanel::snapshotChanged,
        [&told](const PanelSnapshot &now) { told << now.unsent; });
    const auto toldLast = [&](const SmsBacklog &expected) {
        return QTest::qWaitFor([&] { return told.value(told.size() - 1) == expected; }, kWaitMs);
    };
    EXPECT_EQ(form->panel().snapshot().unsent, SmsBacklog{});

    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    const QDateTime first = clock.time;
    form->SendSMS(phoneText(1), text("Охрана включена"));
    form->SendSMS(phoneText(2), text("Охрана включена"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(form->panel().snapshot().unsent, (SmsBacklog{2, first}));
    EXPECT_TRUE(toldLast({2, first}));

    // A later one, queued while the first two wait for the back-off.
    clock.time = clock.time.addSecs(5);
    form->SendSMS(phoneText(3), text("Снятие с охраны"));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(toldLast({3, first}));

    stub.setReply(answer("OK"));
    passBackoff();
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent().size(), 4);
    EXPECT_EQ(form->panel().snapshot().unsent, SmsBacklog{});
    EXPECT_TRUE(toldLast(SmsBacklog{}));
}

TEST_F(OutboxTest, ABadNumberIsNotTriedAgainAndAnOldMessageIsGivenUp)
{
    openWindow({std::chrono::seconds(600), std::chrono::hours(2)});
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    const qsizetype mark = logTexts().size();
    form->SendSMS(QStringLiteral("(   )   -    "), text("Охрана включена"));
    form->SendSMS(phoneText(1), text("Охрана включена"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(logSince(mark),
        (QStringList{"0  " + text("Охрана включена"), "Ошибка в режиме 3",
            "Снято с очереди (неверный номер): 0  " + text("Охрана включена")}));
    EXPECT_EQ(stored().size(), 1);

    passBackoff();
    ASSERT_TRUE(idle());
    const std::size_t requests = stub.requestCount();

    // Two hours later nobody is told of that arming any more.
    clock.time = clock.time.addSecs(2 * 3600);
    const qsizetype before = logTexts().size();
    box->retryDue();
    ASSERT_TRUE(idle());
    EXPECT_EQ(logSince(before),
        QStringList{"Снято с очереди (не отправлено за 2 ч): 9110000001  " + text("Охрана включена")});
    EXPECT_EQ(stub.requestCount(), requests);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(form->smsWaiting(), 0);
}

TEST_F(OutboxTest, MessagesLeftAtCloseGoOutAfterTheNextStartWithTheirOwnText)
{
    openWindow();
    stub.setReply(replyOfKind(test::StubReply::Kind::Close));
    form->SendSMS(phoneText(1), text("Тревога Вход2 "));
    form->SendSMS(phoneText(2), text("Тревога Вход2 "));
    ASSERT_TRUE(idle());
    const qsizetype mark = logTexts().size();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(logSince(mark),
        (QStringList{"Сохранение настроек при выходе из программы",
            "Не отправлено, остаётся в очереди до следующего запуска: 9110000001  " + text("Тревога Вход2 "),
            "Не отправлено, остаётся в очереди до следующего запуска: 9120000002  " + text("Тревога Вход2 "),
            "Выход из программы"}));
    closeWithGateway(form, stub);
    ASSERT_TRUE(writer.waitUntilDone(kWaitMs));
    ASSERT_EQ(stored().size(), 2);

    // A run an hour later; what a killed writer left beside the file goes.
    QFile leftover(outboxPath() + QStringLiteral(".Ab3xY9"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    clock.time = clock.time.addSecs(3600);
    ASSERT_NO_FATAL_FAILURE(startGateway(stub, gatewayHost));
    stub.setReply(answer("100.00"));
    const qsizetype restart = logTexts().size();
    openWindow();
    EXPECT_FALSE(leftover.exists());
    const QStringList lines = logSince(restart);
    // The start's balance query first, then the two as they were made.
    const qsizetype carried = lines.indexOf("Из прошлого запуска в очереди сообщений: 2");
    ASSERT_GE(carried, 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(carried - 2),
        (QStringList{"Запрос баланса", "SMSMode 1", "Из прошлого запуска в очереди сообщений: 2",
            "Результат 100.00", "9110000001  " + text("Тревога Вход2 "), "Необработан Результат 100.00",
            "9120000002  " + text("Тревога Вход2 "), "Необработан Результат 100.00"}));
    EXPECT_EQ(stub.requests().at(0).target, "/sys/balance.php?login=&psw=");
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(OutboxTest, ADamagedFileIsKeptAsideAndWhatCouldBeReadIsSent)
{
    const QByteArray damaged = "Kvelto outbox 1\n"
                               "2024-03-05T04:09:03.000Z\t(912)345-6789\t"
        + text("Охрана включена").toUtf8() + "\ngarbage\n";
    QFile file(outboxPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    const qsizetype mark = logTexts().size();
    openWindow();
    EXPECT_EQ(fileBytes(outboxPath() + QStringLiteral(".bad")), damaged);
    const QStringList lines = logSince(mark);
    EXPECT_TRUE(lines.contains("Файл очереди СМС Kvelto.outbox прочитан не весь (строка 3 не разобрана), он "
                               "сохранён как Kvelto.outbox.bad"))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(sent(), QStringList{"79123456789| Охрана включена"});
    EXPECT_TRUE(stored().isEmpty());
}

// A message asked for while the outbox's last write waits behind another
// file's goes once that write is done too, though the outbox's own write,
// carrying it, was done first: the writer took the newer content into the
// outbox's waiting write, ahead of the other file's (the guard record of
// the change, say, which the message must not overtake). The other write is
// made slow as a slow disk makes it: by its size.
TEST_F(OutboxTest, AMessageQueuedBehindAnotherFilesWriteGoesOnceThatWriteIsDone)
{
    openWindow();
    stub.setReply(answer("OK"));
    quint64 other = 0;
    bool otherPendingWhenOutboxWritten = false;
    const QMetaObject::Connection seen = QObject::connect(
        &writer, &DurableWriter::written, [&](quint64 ticket, const QString &file, bool, const QString &) {
            if (file == outboxPath() && other != 0 && ticket > other && !writer.isDone(other))
                otherPendingWhenOutboxWritten = true;
        });
    int sentBefore = 0;
    // Larger each time, until the outbox's write is seen done before it.
    for (qsizetype size = 16 << 20; !otherPendingWhenOutboxWritten && size <= (256 << 20); size *= 2) {
        SCOPED_TRACE(size);
        const QByteArray large(size, 'x');
        writer.replace(path(QStringLiteral("first.bin")), large); // the writer is busy
        form->SendSMS(phoneText(1), text("Тревога Вход4 "));
        other = writer.replace(path(QStringLiteral("other.bin")), large);
        form->SendSMS(phoneText(2), text("Тревога Вход4 "));
        ASSERT_TRUE(idle());
        EXPECT_EQ(sent().mid(sentBefore),
            (QStringList{"79110000001| Тревога Вход4 ", "79120000002| Тревога Вход4 "}));
        sentBefore = int(sent().size());
    }
    QObject::disconnect(seen);
    EXPECT_TRUE(otherPendingWhenOutboxWritten);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(OutboxTest, AnOutboxThatCannotBeWrittenIsToldOnceAndTheMessagesStillGo)
{
    openWindow();
    stub.setReply(answer("OK"));
    // A folder in the file's place: no replacement can succeed.
    ASSERT_TRUE(QFile::remove(outboxPath()) || !QFile::exists(outboxPath()));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Kvelto.outbox/held")));
    const qsizetype mark = logTexts().size();
    form->SendSMS(phoneText(1), text("Охрана включена"));
    form->SendSMS(phoneText(2), text("Охрана включена"));
    ASSERT_TRUE(idle());
    const QStringList lines = logSince(mark);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith("Не удаётся записать очередь СМС в файл Kvelto.outbox: "))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^Не удаётся записать")).size(), 1);
    EXPECT_EQ(sent(), (QStringList{"79110000001| Охрана включена", "79120000002| Охрана включена"}));

    // The folder goes: the next change is written, and that is told.
    ASSERT_TRUE(QDir(outboxPath()).removeRecursively());
    const qsizetype before = logTexts().size();
    form->SendSMS(phoneText(3), text("Снятие с охраны"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(logSince(before),
        (QStringList{"Запись очереди СМС в файл Kvelto.outbox возобновлена",
            "9130000003  " + text("Снятие с охраны"), "Необработан Результат OK"}));
    EXPECT_TRUE(stored().isEmpty());
}

} // namespace
