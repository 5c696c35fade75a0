// The gateway client against the stand-in gateway on loopback.
#include "common/codepage.h"
#include "smssend/gateway_config.h"
#include "smssend/smssend.h"
#include "stub_gateway.h"
#include "support/qt_print.h"
#include "support/tcp_states.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using kvelto::TSMSSend;
using kvelto::test::StubGateway;
using kvelto::test::StubReply;
using namespace std::chrono_literals;

namespace
{

// Bounds for waiting on the network, not for timing anything.
constexpr int kWaitMs = 15000;

const QString kPassword = u"Secret7"_qs;

StubReply answer(std::string body, int status = 200)
{
    StubReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

StubReply replyOfKind(StubReply::Kind kind, std::string body = {})
{
    StubReply reply;
    reply.kind = kind;
    reply.body = std::move(body);
    return reply;
}

class SmsSendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("no_proxy", "127.0.0.1");
        ASSERT_TRUE(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        ASSERT_TRUE(m_stub.start()) << m_stub.error();
        configure(m_sms);
    }

    void TearDown() override
    {
        m_stub.stop();
        QDir::setCurrent(m_oldDir);
    }

    void configure(TSMSSend &sms)
    {
        sms.setGatewayHost(QString::fromStdString(m_stub.hostPort()));
        sms.SMSUser = u"user1"_qs;
        sms.SMSPassword = kPassword;
        sms.SMSSender = u"Kvelto"_qs;
        sms.SMSCost = u'1';
    }

    QByteArray urlPrefix() const
    {
        return QByteArray(kvelto::GatewayScheme) + "://" + QByteArray::fromStdString(m_stub.hostPort());
    }

    static QList<QByteArray> logLines()
    {
        QFile file(u"SMSSend.log"_qs);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        for (QByteArray &line : lines) {
            EXPECT_TRUE(line.isEmpty() || line.endsWith('\r')) << "line end is not CR LF";
            line.chop(line.endsWith('\r') ? 1 : 0);
        }
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // The text after the "dd.mm.yyyy  hh:mm:ss - " stamp; fails on another form.
    static QByteArray logText(const QByteArray &line)
    {
        static const QRegularExpression stamp(u"^\\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d:\\d\\d - "_qs);
        const auto match = stamp.match(QString::fromLatin1(line.left(23)));
        EXPECT_TRUE(match.hasMatch()) << line.constData();
        return line.mid(23);
    }

    QTemporaryDir m_dir;
    QString m_oldDir;
    StubGateway m_stub;
    TSMSSend m_sms;
};

TEST_F(SmsSendTest, SendTextRequestsTheGatewayAndReturnsItsAnswer)
{
    m_stub.setReply(answer("1 SMS sent"));
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);
    QSignalSpy failed(&m_sms, &TSMSSend::OnError);

    m_sms.SendText(u"9123456789"_qs, u"Вход 1"_qs);
    EXPECT_TRUE(m_sms.busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, kWaitMs));

    EXPECT_EQ(done.at(0).at(0).value<TSMSSend *>(), &m_sms);
    EXPECT_EQ(done.at(0).at(1).toByteArray(), QByteArray("1 SMS sent"));
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(m_sms.busy());

    const auto requests = m_stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.target,
        "/sys/send.php?login=user1&psw=Secret7&cost=1&sender=Kvelto"
        "&phones=79123456789&mes=%C2%F5%EE%E4+1");
    EXPECT_EQ(r.header("Host"), m_stub.hostPort());
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("User-Agent"), "SMSSend");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(m_sms.currentUrl(), urlPrefix() + QByteArray::fromStdString(r.target));
}

TEST_F(SmsSendTest, RequestBalanceAsksTheBalancePage)
{
    m_stub.setReply(answer("123.45"));
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);

    m_sms.RequestBalance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, kWaitMs));

    EXPECT_EQ(done.at(0).at(1).toByteArray(), QByteArray("123.45"));
    const auto requests = m_stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/sys/balance.php?login=user1&psw=Secret7");
    EXPECT_EQ(requests[0].header("User-Agent"), "SMSSend");
}

TEST_F(SmsSendTest, TheBodyDecidesWhateverTheStatus)
{
    const std::string page = "<html><body><h1>404 \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED\xEE</h1></body></html>";
    const std::string large = [] {
        std::string bytes;
        for (int i = 0; i < 5000; ++i)
            bytes += char((i * 7) % 256); // every byte value, zeros included
        return bytes;
    }();
    const struct {
        const char *name;
        StubReply reply;
        bool answered;
        std::string expected;
    } cases[] = {
        {"404 page", answer(page, 404), true, page},
        {"500 text", answer("ERROR", 500), true, "ERROR"},
        {"redirect body", answer("moved", 302), true, "moved"},
        {"body over 1025 bytes", answer(large), true, large},
        {"broken off after some bytes", replyOfKind(StubReply::Kind::Truncate, "0123456789"), true, "01234"},
        {"empty body", answer(""), false, {}},
        {"closed without a byte", replyOfKind(StubReply::Kind::Close), false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_stub.setReply(c.reply);
        QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);
        QSignalSpy failed(&m_sms, &TSMSSend::OnError);

        m_sms.SendText(u"9123456789"_qs, u"test"_qs);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() + failed.count() > 0; }, kWaitMs));
        QCoreApplication::processEvents();

        EXPECT_EQ(done.count(), c.answered ? 1 : 0);
        EXPECT_EQ(failed.count(), c.answered ? 0 : 1);
        if (c.answered && done.count() == 1) {
            EXPECT_EQ(done.at(0).at(1).toByteArray(), QByteArray::fromStdString(c.expected));
        }
        if (!c.answered && failed.count() == 1) {
            EXPECT_EQ(failed.at(0).at(0).value<TSMSSend *>(), &m_sms);
        }
    }
}

TEST_F(SmsSendTest, ALongAnswerIsKeptUpToItsCapAndTheExchangeEndsThere)
{
    const qsizetype cap = TSMSSend::MaxAnswerBytes;
    const std::string pattern = "0123456789abcdef";
    const struct {
        const char *name;
        std::size_t size;
    } cases[] = {
        {"1 KB", 1024},
        {"just the cap", std::size_t(cap)},
        {"a byte over", std::size_t(cap) + 1},
        {"1 MB", 1024 * 1024},
        {"50 MB", 50 * 1024 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StubReply reply = answer(pattern);
        reply.bodySize = c.size;
        m_stub.setReply(reply);
        QSignalSpy failed(&m_sms, &TSMSSend::OnError);
        QByteArray received;
        bool cut = false;
        const auto connection
            = QObject::connect(&m_sms, &TSMSSend::OnDoneString, [&](TSMSSend *sms, const QByteArray &result) {
                  received = result;
                  cut = sms->answerCut();
              });

        m_sms.RequestBalance();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sms.busy(); }, kWaitMs));
        QObject::disconnect(connection);

        EXPECT_EQ(failed.count(), 0);
        const qsizetype kept = std::min<qsizetype>(qsizetype(c.size), cap);
        ASSERT_EQ(received.size(), kept);
        EXPECT_TRUE(received.startsWith("0123456789abcdef0123"));
        EXPECT_EQ(received.at(kept - 1), pattern[std::size_t(kept - 1) % pattern.size()]);
        EXPECT_EQ(cut, qsizetype(c.size) > cap);
        EXPECT_FALSE(m_sms.answerCut()) << "told only while the answer is handed over";
    }
}

TEST_F(SmsSendTest, ConnectionRefusedRaisesOnError)
{
    StubGateway gone;
    ASSERT_TRUE(gone.start());
    const QString closedPort = QString::fromStdString(gone.hostPort());
    gone.stop(); // nothing listens there any more

    m_sms.setGatewayHost(closedPort);
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);
    QSignalSpy failed(&m_sms, &TSMSSend::OnError);
    m_sms.RequestBalance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, kWaitMs));
    EXPECT_EQ(done.count(), 0);
    EXPECT_FALSE(m_sms.busy());
}

TEST_F(SmsSendTest, AServerThatNeverAnswersEndsInOnErrorAtTheTimeout)
{
    m_stub.setReply(replyOfKind(StubReply::Kind::Silent));
    m_sms.setExchangeTimeoutMs(300);
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);
    QSignalSpy failed(&m_sms, &TSMSSend::OnError);

    m_sms.SendText(u"9123456789"_qs, u"x"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, kWaitMs));
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(m_stub.requestCount(), 1u);
}

TEST_F(SmsSendTest, ARequestWhileBusyIsDroppedButLogged)
{
    StubReply slow = answer("OK");
    slow.delay = 300ms;
    m_stub.setReply(slow);
    m_sms.SMSLog = true;
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);
    QSignalSpy failed(&m_sms, &TSMSSend::OnError);

    m_sms.SendText(u"9123456789"_qs, u"first"_qs);
    m_sms.SendText(u"9000000001"_qs, u"second"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, kWaitMs));
    // Every exchange there is has ended and told its end.
    ASSERT_TRUE(kvelto::waitForSmsWorkers(kWaitMs));
    QCoreApplication::processEvents();

    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    ASSERT_EQ(m_stub.requestCount(), 1u);
    EXPECT_NE(m_stub.requests()[0].target.find("mes=first"), std::string::npos);

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(logText(lines[0]).endsWith("&phones=79123456789&mes=first"));
    EXPECT_TRUE(logText(lines[1]).endsWith("&phones=79000000001&mes=second"));
    EXPECT_EQ(logText(lines[2]), QByteArray("OK"));
}

TEST_F(SmsSendTest, ARequestFromInsideAHandlerIsDropped)
{
    m_stub.setReply(answer("42"));
    int answers = 0;
    QObject::connect(&m_sms, &TSMSSend::OnDoneString, [&](TSMSSend *sender, const QByteArray &) {
        ++answers;
        sender->RequestBalance();
    });
    m_sms.SendText(u"9123456789"_qs, u"x"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, kWaitMs));

    // Dropped at once: no worker was started, so none can answer later.
    EXPECT_FALSE(m_sms.busy());
    EXPECT_TRUE(m_sms.currentUrl().contains("/sys/balance.php?"));
    EXPECT_EQ(m_stub.requestCount(), 1u);
}

TEST_F(SmsSendTest, TheLogShowsRequestsWithTheMaskedPasswordAndAnswers)
{
    m_stub.setReply(answer("\xC1\xE0\xEB\xE0\xED\xF1 10")); // "Баланс 10" in 1251
    m_sms.SMSLog = true;
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);

    m_sms.SendText(u"9123456789"_qs, u"Вход 1"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, kWaitMs));
    m_sms.RequestBalance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 2; }, kWaitMs));

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(logText(lines[0]),
        urlPrefix()
            + "/sys/send.php?login=user1&psw=*****&cost=1&sender=Kvelto"
              "&phones=79123456789&mes=%C2%F5%EE%E4+1");
    EXPECT_EQ(logText(lines[1]), QByteArray("\xC1\xE0\xEB\xE0\xED\xF1 10"));
    EXPECT_EQ(logText(lines[2]), urlPrefix() + "/sys/balance.php?login=user1&psw=*****");
    EXPECT_EQ(logText(lines[3]), QByteArray("\xC1\xE0\xEB\xE0\xED\xF1 10"));

    QFile file(u"SMSSend.log"_qs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(kPassword.toLatin1()));
}

TEST_F(SmsSendTest, WithoutAHandlerNothingIsRaisedAndNoAnswerLogged)
{
    m_stub.setReply(answer("OK"));
    m_sms.SMSLog = true;
    m_sms.SendText(u"9123456789"_qs, u"x"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sms.busy(); }, kWaitMs));

    EXPECT_EQ(m_stub.requestCount(), 1u);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(logText(lines[0]).contains("/sys/send.php?"));
}

TEST_F(SmsSendTest, NoLogFileWhenLoggingIsOff)
{
    m_stub.setReply(answer("OK"));
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);
    m_sms.SendText(u"9123456789"_qs, u"x"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, kWaitMs));
    EXPECT_FALSE(QFile::exists(u"SMSSend.log"_qs));
}

TEST_F(SmsSendTest, AnUnwritableLogDoesNotStopTheRequest)
{
    ASSERT_TRUE(QDir().mkdir(u"SMSSend.log"_qs)); // a folder cannot be opened for appending
    m_stub.setReply(answer("OK"));
    m_sms.SMSLog = true;
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);

    m_sms.SendText(u"9123456789"_qs, u"x"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, kWaitMs));
    EXPECT_EQ(done.at(0).at(1).toByteArray(), QByteArray("OK"));
    EXPECT_EQ(m_stub.requestCount(), 1u);
}

TEST_F(SmsSendTest, DestroyingTheClientMidExchangeRaisesNothing)
{
    // Worker still in the exchange, and worker already waiting for its hand-over.
    const struct {
        const char *name;
        StubReply reply;
        bool answered;
    } cases[] = {
        {"in flight", replyOfKind(StubReply::Kind::Silent), false},
        {"answer queued", answer("OK"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_stub.setReply(c.reply);
        const std::size_t before = m_stub.requestCount();
        int events = 0;
        auto *sms = new TSMSSend;
        configure(*sms);
        QObject::connect(sms, &TSMSSend::OnDoneString, [&] { ++events; });
        QObject::connect(sms, &TSMSSend::OnError, [&] { ++events; });

        sms->SendText(u"9123456789"_qs, u"x"_qs);
        ASSERT_TRUE(m_stub.waitForRequests(before + 1, std::chrono::milliseconds(kWaitMs)));
        if (c.answered) {
            // The worker lets its connection go once it has the answer; with
            // no event processed here, the answer then stays queued.
            QDeadlineTimer deadline(kWaitMs);
            const auto holdsConnection = [&] {
                const auto states = kvelto::test::tcpStatesTo(m_stub.port());
                return states.contains(kvelto::test::TcpState::Established)
                    || states.contains(kvelto::test::TcpState::CloseWait);
            };
            while (holdsConnection() && !deadline.hasExpired())
                QThread::msleep(5);
            ASSERT_FALSE(holdsConnection());
        }
        delete sms;

        EXPECT_TRUE(kvelto::waitForSmsWorkers());
        QCoreApplication::processEvents();
        EXPECT_EQ(events, 0);
    }
}

// The stub_gateway program, driven by the client as a later end-to-end run would.
TEST_F(SmsSendTest, StubGatewayProgramLogsTargetsAndAnswers)
{
    const QString requestLog = m_dir.filePath(u"targets.txt"_qs);
    QProcess program;
    program.start(QStringLiteral(STUB_GATEWAY_PROGRAM), {u"--body"_qs, u"77.5"_qs, u"--log"_qs, requestLog});
    ASSERT_TRUE(program.waitForStarted(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine(); }, kWaitMs));
    const QByteArray port = program.readLine().trimmed();
    ASSERT_FALSE(port.isEmpty());

    m_sms.setGatewayHost(u"127.0.0.1:"_qs + QString::fromLatin1(port));
    QSignalSpy done(&m_sms, &TSMSSend::OnDoneString);
    m_sms.RequestBalance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, kWaitMs));
    EXPECT_EQ(done.at(0).at(1).toByteArray(), QByteArray("77.5"));

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitCode(), 0);
    QFile targets(requestLog);
    ASSERT_TRUE(targets.open(QIODevice::ReadOnly));
    EXPECT_EQ(targets.readAll(), QByteArray("/sys/balance.php?login=user1&psw=Secret7\n"));
}

} // namespace
