// Why an exchange gave no answer, caused for real: a gateway that is not
// set, a name that does not resolve, a port nobody listens on or whose
// queue is full, a gateway that closes, stays silent or answers nothing, and
// over https a certificate the client does not trust.
#include "smssend/smssend.h"
#include "stub_gateway.h"
#include "support/qt_print.h"
#include "test_certificates.h"
#include "tls_gateway.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using kvelto::FailedExchange;
using kvelto::GatewayFailure;
using kvelto::TSMSSend;
using kvelto::test::StubGateway;
using kvelto::test::StubReply;

namespace
{

constexpr int kWaitMs = 15000;

// The outcome of one balance query: the failure told with OnError, or the answer.
struct Outcome {
    std::optional<FailedExchange> failure;
    QByteArray answer;
    bool ended = false;
};

Outcome askBalance(TSMSSend &sms)
{
    Outcome outcome;
    QObject::connect(&sms, &TSMSSend::OnError, &sms, [&](TSMSSend *sender) {
        outcome.failure = sender->failure();
        outcome.ended = true;
    });
    QObject::connect(&sms, &TSMSSend::OnDoneString, &sms, [&](TSMSSend *, const QByteArray &answer) {
        outcome.answer = answer;
        outcome.ended = true;
    });
    sms.RequestBalance();
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.ended; }, kWaitMs));
    QObject::disconnect(&sms, nullptr, &sms, nullptr);
    EXPECT_FALSE(outcome.failure && outcome.failure->kind == GatewayFailure::None);
    EXPECT_TRUE(kvelto::waitForSmsWorkers(kWaitMs));
    return outcome;
}

// A loopback port whose queue of connections is full: the kernel drops a
// new connection's opening, so connecting never ends.
class FullListener
{
public:
    FullListener()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        for (int &filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
    }
    ~FullListener()
    {
        for (int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[4] = {-1, -1, -1, -1};
    quint16 port_ = 0;
};

class GatewayFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("no_proxy", "127.0.0.1,gw.invalid");
        ASSERT_TRUE(stub.start()) << stub.error();
        ASSERT_TRUE(dir.isValid());
    }

    void useStub(TSMSSend &sms)
    {
        sms.setGatewayHost(QString::fromStdString(stub.hostPort()));
        sms.SMSUser = u"user1"_qs;
        sms.SMSPassword = u"Secret7"_qs;
    }

    StubGateway stub;
    QTemporaryDir dir;
};

TEST_F(GatewayFailureTest, EachFaultIsToldInWords)
{
    StubGateway gone;
    ASSERT_TRUE(gone.start());
    const QString closed = QString::fromStdString(gone.hostPort());
    gone.stop();
    FullListener full;
    ASSERT_NE(full.port(), 0);
    const QString fullHost = QStringLiteral("127.0.0.1:%1").arg(full.port());
    const QString stubHost = QString::fromStdString(stub.hostPort());
    StubReply empty;
    empty.status = 204;

    const struct {
        const char *name;
        std::function<void(TSMSSend &)> setUp;
        std::optional<StubReply> reply;
        GatewayFailure kind;
        QString words;
    } cases[] = {
        {"no gateway", [](TSMSSend &sms) { sms.setGatewayHost({}); }, {}, GatewayFailure::NoGateway,
            u"шлюз не задан"_qs},
        {"a login outside code page 1251", [](TSMSSend &sms) { sms.SMSUser = u"☃"_qs; }, {},
            GatewayFailure::Unformable,
            u"в логине, пароле или имени отправителя есть знак вне кодовой страницы 1251, запрос не составлен"_qs},
        {"a name that does not resolve", [](TSMSSend &sms) { sms.setGatewayHost(u"gw.invalid"_qs); }, {},
            GatewayFailure::NameNotResolved, u"имя gw.invalid не найдено"_qs},
        {"nobody listens", [&](TSMSSend &sms) { sms.setGatewayHost(closed); }, {}, GatewayFailure::Refused,
            u"соединение с "_qs + closed + u" отклонено"_qs},
        {"the queue of connections is full",
            [&](TSMSSend &sms) {
                sms.setGatewayHost(fullHost);
                sms.setConnectTimeoutMs(300);
            },
            {}, GatewayFailure::ConnectTimeout,
            u"соединение с "_qs + fullHost + u" не установлено за 1 с"_qs},
        {"closed without a word", {}, StubReply{StubReply::Kind::Close, 200, {}, {}},
            GatewayFailure::ClosedWithoutAnswer, stubHost + u" закрыл соединение без ответа"_qs},
        {"silent", [](TSMSSend &sms) { sms.setExchangeTimeoutMs(300); },
            StubReply{StubReply::Kind::Silent, 200, {}, {}}, GatewayFailure::AnswerTimeout,
            stubHost + u" не ответил за 1 с"_qs},
        {"an answer without a body", {}, empty, GatewayFailure::EmptyAnswer,
            stubHost + u" ответил без текста (HTTP 204)"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSMSSend sms;
        useStub(sms);
        if (c.setUp)
            c.setUp(sms);
        if (c.reply)
            stub.setReply(*c.reply);
        const std::size_t before = stub.requestCount();
        const Outcome outcome = askBalance(sms);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, c.kind);
        EXPECT_EQ(kvelto::failureWords(*outcome.failure), c.words);
        EXPECT_FALSE(sms.failure().kind != GatewayFailure::None) << "told only with OnError";
        if (!c.reply) {
            EXPECT_EQ(stub.requestCount(), before);
        }
    }
}

TEST_F(GatewayFailureTest, OverHttpsOnlyACertificateThatVerifiesGetsTheRequest)
{
    kvelto::test::TlsFiles tls;
    QString error;
    ASSERT_TRUE(kvelto::test::makeTlsFiles(dir.path(), tls, error)) << error.toStdString();
    kvelto::test::TlsGateway trusted;
    ASSERT_TRUE(trusted.start(tls.serverCert, tls.serverKey));
    kvelto::test::TlsGateway otherName;
    ASSERT_TRUE(otherName.start(tls.otherNameCert, tls.otherNameKey));
    kvelto::test::TlsGateway wantsClientCert;
    ASSERT_TRUE(wantsClientCert.start(tls.serverCert, tls.serverKey, true));
    const QString fifo = dir.filePath(u"fifo.pem"_qs);
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    const auto https = [](const QString &host, const QString &caFile) {
        kvelto::GatewaySettings gateway = kvelto::GatewaySettings::at(host);
        gateway.scheme = u"https"_qs;
        gateway.caFile = caFile;
        return gateway;
    };
    const struct {
        const char *name;
        kvelto::GatewaySettings gateway;
        GatewayFailure kind; // None: answered
        QString wordsBegin;
    } cases[] = {
        {"the test CA is not the system's", https(trusted.hostPort(), {}),
            GatewayFailure::CertificateNotTrusted,
            u"сертификат "_qs + trusted.hostPort() + u" не признан (SSL certificate problem"_qs},
        {"trusted through ca_file", https(trusted.hostPort(), tls.caCert), GatewayFailure::None, {}},
        {"trusted, but for another name", https(otherName.hostPort(), tls.caCert),
            GatewayFailure::CertificateNotTrusted,
            u"сертификат "_qs + otherName.hostPort() + u" не признан ("_qs},
        {"a ca_file that is missing", https(trusted.hostPort(), dir.filePath(u"missing.pem"_qs)),
            GatewayFailure::CaFileUnreadable, u"файл сертификатов ca_file не прочитан ("_qs},
        {"a ca_file that is a FIFO", https(trusted.hostPort(), fifo), GatewayFailure::CaFileUnreadable,
            u"файл сертификатов ca_file не прочитан ("_qs + fifo},
        {"a gateway that wants a client certificate", https(wantsClientCert.hostPort(), tls.caCert),
            GatewayFailure::TlsFailed,
            u"TLS-соединение с "_qs + wantsClientCert.hostPort() + u" не установлено ("_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSMSSend sms;
        sms.useGateway(c.gateway);
        sms.SMSUser = u"user1"_qs;
        sms.SMSPassword = u"Secret7"_qs;
        const auto requestCount = [&] {
            return trusted.targets().size() + otherName.targets().size() + wantsClientCert.targets().size();
        };
        const qsizetype before = requestCount();
        const Outcome outcome = askBalance(sms);
        const qsizetype requests = requestCount() - before;
        if (c.kind == GatewayFailure::None) {
            EXPECT_FALSE(outcome.failure);
            EXPECT_EQ(outcome.answer, QByteArray("100.00"));
            ASSERT_EQ(requests, 1);
            EXPECT_EQ(trusted.targets().last(), QByteArray("/sys/balance.php?login=user1&psw=Secret7"));
            continue;
        }
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, c.kind);
        const QString words = kvelto::failureWords(*outcome.failure);
        EXPECT_TRUE(words.startsWith(c.wordsBegin)) << words.toStdString();
        EXPECT_FALSE(words.contains(u"Secret7"_qs));
        // Not one byte of the request, password included, went out.
        EXPECT_EQ(requests, 0);
    }
}

} // namespace
