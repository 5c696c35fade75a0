// A service's event log on standard error for the journal: each line's
// priority, Qt's own messages, and a journal too busy to take a line at once.
#include "service/journal_echo.h"
#include "service/journal_priority.h"
#include "service/qt_messages.h"

#include "support/fake_panel.h"
#include "support/qt_print.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvelto::service;

namespace
{

TEST(JournalPriority, AlarmsTroublesArmingAndTheRest)
{
    // The numbers are syslog's, where a smaller one is more urgent: 3 error, 4 warning, 5 notice,
    // 6 information. Close wordings must still part: an ARM_AWAY command taken is 5, one refused
    // is 4, and a DISARM that was not needed is 6. "Охрана включена" alone is 5, but the same
    // words behind a telephone number and a stamp are 6, so finding a phrase somewhere in the line
    // is not enough.
    const struct {
        QString text;
        int priority;
    } cases[] = {
        {u"Нарушение шлейфов"_qs, 3},
        {u"Тревога"_qs, 3},
        {u"Текст СМС: Вход1 Вход3 "_qs, 3},
        {u"В режиме \"Всегда\" сработал Вход4 "_qs, 3},
        {u"Сработал вход1 в режиме \"Вход\""_qs, 3},
        {u"Ставим под охрану"_qs, 5},
        {u"Охрана включена"_qs, 5},
        {u"Снятие с охраны"_qs, 5},
        {u"Охрана восстановлена после перезапуска (до перезапуска: Охрана)"_qs, 5},
        {u"Команда постановки на охрану — веб-панель: Анна"_qs, 5},
        {u"Команда ARM_AWAY из MQTT kvelto/command: Анна"_qs, 5},
        {u"Команда ARM_HOME из MQTT kvelto/command: Анна"_qs, 5},
        {u"Режим охраны: дома, вход 2 не охраняется"_qs, 5},
        {u"Тревога извне: MQTT, Анна"_qs, 3},
        {u"Постановка на охрану задержана: открыты входы 1, 3"_qs, 4},
        {u"Задержанная постановка на охрану завершена"_qs, 5},
        {u"Вход4 в режиме \"Всегда\" снова под контролем"_qs, 6},
        {u"Команда ARM_AWAY из MQTT kvelto/command отклонена: неверный код"_qs, 4},
        {u"Команда DISARM из MQTT kvelto/command не нужна: система уже без охраны"_qs, 6},
        {u"Ошибка в режиме 3"_qs, 4},
        {u"Ошибка при создании объекта Lpt,  драйвер ERROR,  код = 19"_qs, 4},
        {u"Шлюз СМС: имя sms.example.net не найдено"_qs, 4},
        {u"Шлюз СМС не задан, поэтому баланс не известен"_qs, 4},
        {u"Шлюз СМС не отвечает с 05.03.2024  07:09:03"_qs, 4},
        {u"Соединение со шлюзом СМС восстановлено, перерыв 16 мин"_qs, 6},
        {u"Порт $278 не отвечает"_qs, 4},
        {u"Обращение к порту $278 восстановлено"_qs, 6},
        {u"Низкий баланс шлюза СМС: 12.00"_qs, 4},
        {u"Снято с очереди (не отправлено за 24 ч): 9123456789  текст"_qs, 4},
        {u"Сообщение \"Предупреждение\": Ошибка при открытии файла конфигурации"_qs, 4},
        {u"Kvelto.conf: неверное значение ключа mqtt/qos: \"7\", используется 1"_qs, 4},
        {u"Kvelto.conf: неизвестный ключ mqtt/hots"_qs, 4},
        {u"Файл Kvelto.state повреждён; охрана не восстановлена"_qs, 4},
        {u"Перезапуск во время тревоги (до перезапуска: Тревога): входы \"Всегда\", открытые сейчас, снова "
         u"поднимут тревогу"_qs,
            4},
        {u"MQTT: нет соединения с брокером 192.0.2.10:1883: not authorised"_qs, 4},
        {u"MQTT: соединение с брокером 192.0.2.10:1883 потеряно: the connection was lost"_qs, 4},
        {u"MQTT: соединение с брокером 192.0.2.10:1883 установлено"_qs, 6},
        {u"MQTT: слишком большое сообщение в kvelto/command пропущено: 5000 байт (не больше 4096), "
         u"начало \"{…}\""_qs,
            4},
        {u"Веб-панель не запущена"_qs, 4},
        {u"Веб-панель: адрес 0.0.0.0:8080 доступен из сети, а TLS не задан (web/tls_cert, web/tls_key)"_qs,
            4},
        {u"Веб-панель: http://127.0.0.1:8080"_qs, 6},
        {u"Запуск программы"_qs, 6},
        {u"9123456789  05.03.2024  07:09:03 Охрана включена"_qs, 6},
        {u"Необработан Результат OK"_qs, 6},
        {u"Повторная отправка №1 на 9123456789 в 07:09:13"_qs, 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(journalPriority(c.text), c.priority) << c.text.toStdString();
}

TEST(QtMessages, EachKindHasTheJournalsPriorityAndOneBoundedLineInQtsForm)
{
    // Critical and fatal messages share 3, so the priority alone does not tell them apart.
    const struct {
        QtMsgType type;
        int priority;
    } kinds[] = {
        {QtDebugMsg, 7},
        {QtInfoMsg, 6},
        {QtWarningMsg, 4},
        {QtCriticalMsg, 3},
        {QtFatalMsg, 3},
    };
    for (const auto &kind : kinds)
        EXPECT_EQ(qtMessagePriority(kind.type), kind.priority) << int(kind.type);

    // A named category such as qt.network.ssl goes into the text; "default", used further down, is
    // left out.
    const QMessageLogContext socket("qsslsocket.cpp", 1, "f", "qt.network.ssl");
    EXPECT_EQ(qtMessageText(QtWarningMsg, socket, u"No functional TLS backend was found"_qs),
        u"Qt: qt.network.ssl: No functional TLS backend was found"_qs);
    // A name from outside on two lines and ever so long: one line, cut.
    const QMessageLogContext plain("qapplication.cpp", 1, "f", "default");
    // Each control character becomes one space, so "\r\t" gives two. Without that, the "<3>" after
    // the line break would begin a line of its own and be read as a priority.
    const QString text = qtMessageText(QtWarningMsg, plain, u"file 'a\n<3>b\r\tc"_qs + QString(9000, u'x'));
    EXPECT_TRUE(text.startsWith(u"Qt: file 'a <3>b  cxxx"_qs)) << text.left(40).toStdString();
    EXPECT_TRUE(text.endsWith(u"… [строка обрезана]"_qs));
    // The limit counts QString's UTF-16 units and includes the prefix and the closing mark, so the
    // mark takes room from the text and is not added on top.
    EXPECT_EQ(text.size(), 4096);
}

// A connected pair of sockets stands in for standard error and the journal: the echo writes to
// ends[0] and the test reads from ends[1]. While the test does not read, the journal is busy.
class JournalEchoTest : public ::testing::Test
{
protected:
    // A stream socket keeps the order of bytes but no borders between messages, so a line can
    // arrive in part, which the later tests rely on.
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    void TearDown() override
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    // Takes what is waiting and returns at once. On an empty socket MSG_DONTWAIT makes recv return
    // -1, which ends the loop, so the result may be empty.
    QByteArray readAll()
    {
        QByteArray all;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            all.append(buffer, n);
        return all;
    }

    // With -1 here, a failed socketpair leaves TearDown nothing real to close.
    int ends[2] = {-1, -1};
};

TEST_F(JournalEchoTest, EveryLineGoesWithoutItsStampBehindItsPriority)
{
    kvelto::testing::FakePanel panel;
    JournalEcho echo(ends[0]);
    // Attached before the first signal, since a signal emitted earlier would not reach the echo.
    echo.attach(panel);
    emit panel.eventLogged(u"05.03.2024  07:09:03 - Запуск программы"_qs, 0);
    emit panel.eventLogged(u"05.03.2024  07:09:04 - Тревога"_qs, 0);
    // The second argument differs from the two lines above and leaves no trace in the output.
    emit panel.eventLogged(u"05.03.2024  07:09:05 - Ошибка в режиме 3"_qs, 5);
    EXPECT_EQ(readAll(), QByteArray("<6>Запуск программы\n<3>Тревога\n<4>Ошибка в режиме 3\n"));
}

TEST_F(JournalEchoTest, AJournalThatTakesNothingNeverHoldsTheTickAndIsToldWhatItMissed)
{
    JournalEcho echo(ends[0]);
    // Nobody reads: the socket's buffer fills, and the echo goes on without
    // waiting (were it to wait, this test would hang).
    constexpr int Lines = 200;
    // With the stamp replaced by "<6>", each line is 4004 bytes, about 800 KB for all 200. That
    // has to be more than the socket holds; the check that fewer than Lines arrived fails if it is
    // not.
    const QString line = u"05.03.2024  07:09:03 - "_qs + QString(4000, u'x');
    for (int i = 0; i < Lines; ++i)
        echo.echo(line);
    const QByteArray sent = readAll();
    // Counts line ends, so a line cut short is not among the arrived. If 50 came whole and the
    // next in part, the notice must say 150.
    const int arrived = int(sent.count('\n'));
    ASSERT_GT(arrived, 0);
    ASSERT_LT(arrived, Lines);

    // The read above emptied the socket, so this line finds room, and the notice about the missed
    // ones has to go ahead of it.
    echo.echo(u"05.03.2024  07:09:04 - Тревога"_qs);
    const QByteArray after = readAll();
    // A line cut short is ended first, and counted with those left out.
    const qsizetype tornEnd = sent.endsWith('\n') ? 0 : 1;
    EXPECT_TRUE(after.mid(tornEnd).startsWith(QStringLiteral(
        "<4>kvelto: %1 event-log lines were not written here (the journal was busy); Kvelto.log "
        "has them\n")
                                                  .arg(Lines - arrived)
                                                  .toUtf8()))
        << after.left(200).toStdString();
    EXPECT_TRUE(after.endsWith("<3>Тревога\n"));
    // Joined, the two reads must still split into lines that each carry a priority; a torn line
    // without its own line end would swallow the notice's prefix.
    for (const QByteArray &each : (sent + after).split('\n'))
        EXPECT_TRUE(each.isEmpty() || each.startsWith("<")) << each.left(40).toStdString();
}

// A reader that makes room the moment part of a line has reached it gets no
// more of that line: the echo tried once and went on, it never waited for
// the room. Were it to wait, the reader's room would let the rest through.
TEST_F(JournalEchoTest, TheRestOfALineWithNoRoomAtOnceIsLeftOutNotWaitedFor)
{
    const int smallest = 1; // the kernel makes it its least, a few kilobytes
    ASSERT_EQ(::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
    JournalEcho echo(ends[0]);
    const QString text = QString(20000, u'x');
    // The line as it would arrive uncut, 20004 bytes, kept to compare the torn one with.
    const QByteArray whole = "<6>" + text.toUtf8() + "\n";
    // Also the reader's signal to stop, so it has to be the last thing sent.
    const QByteArray last = "<3>Тревога\n";
    std::atomic<bool> partArrived = false;
    // Belongs to the reader thread until join(); the main thread looks at it only afterwards.
    // While both run they share just the atomic flag.
    QByteArray received;
    std::thread reader([&] {
        char buffer[65536];
        while (!received.endsWith(last)) {
            // Unlike readAll, this recv blocks, so the reader frees room as soon as bytes come in.
            const ssize_t n = ::recv(ends[1], buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            received.append(buffer, n);
            partArrived = true;
        }
    });
    echo.echo(u"05.03.2024  07:09:03 - "_qs + text);
    // The next line once the reader has taken all there is, so that it has
    // room.
    int unread = 1;
    // SIOCOUTQ gives the bytes sent that the other end has not yet taken. Starting unread at 1
    // makes the loop ask at least once, and the timer starts on the first pass.
    for (QElapsedTimer waited; !partArrived || unread > 0; std::this_thread::yield()) {
        if (!waited.isValid())
            waited.start();
        ASSERT_LT(waited.elapsed(), 10000) << "the reader took nothing";
        ASSERT_EQ(::ioctl(ends[0], SIOCOUTQ, &unread), 0);
    }
    echo.echo(u"05.03.2024  07:09:04 - Тревога"_qs);
    reader.join();

    const qsizetype end = received.indexOf('\n');
    // More than 3 means that at least one byte of the text followed "<6>".
    ASSERT_GT(end, 3);
    // An uncut line would have its line end at index 20003, so any smaller index shows a cut.
    EXPECT_LT(end, whole.size() - 1) << "the whole line went";
    EXPECT_TRUE(whole.startsWith(received.left(end)));
    // Compares all that follows the torn part, so a late remainder of the long line would show up
    // here.
    EXPECT_EQ(received.mid(end),
        "\n<4>kvelto: 1 event-log lines were not written here (the journal was busy); Kvelto.log has "
        "them\n"
            + last);
}

} // namespace
