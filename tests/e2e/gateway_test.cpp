// The gateway as Kvelto.conf sets it, through the built program: another
// host than the build's, https with a CA of the user's, none at all, and
// what --show-settings tells of it.
#include "e2e_support.h"
#include "support/conf_file.h"
#include "support/qt_print.h"
#include "support/run_program.h"
#include "test_certificates.h"
#include "tls_gateway.h"

using namespace kvelto::e2e;
using kvelto::test::StubGateway;
using kvelto::test::StubReply;
using kvelto::test::writeKveltoConf;

namespace
{

// A key switch on input 1, open: the program arms at start and tells telephone 1.
IniBytes keySwitchOpen()
{
    // The login, password and telephone come back in the requests the tests expect: "user" and
    // "Secret7" as login= and psw=, and "(912)345-6789" as phones=79123456789, its punctuation
    // dropped and a 7 put in front.
    return IniBytes()
        .port("$278")
        .delays("0 ", "5 ", "5 ")
        .login("user")
        .password("Secret7")
        .mode(1, 5)
        .mode(2, 1)
        .mode(3, 1)
        .mode(4, 1)
        .mode(5, 1)
        .mode(6, 1)
        .mode(7, 1)
        .mode(8, 1)
        .phone(1, "(912)345-6789")
        .smsTo(1, 1)
        .smsTo(2, 1)
        .smsTo(3, 1);
}

// The inherited gateway stands in for the build's own, so a request count of 0 there shows that
// Kvelto.conf really overrode it.
class GatewayConfTest : public ProgramTest
{
protected:
    // Returns void because the ASSERT macros need it; a failed one leaves only this helper, not
    // the test that called it. The files are written before start() so that the program finds them
    // as it comes up.
    void startWith(const QByteArray &conf)
    {
        ASSERT_TRUE(writeKveltoConf(dir.path(), conf));
        ASSERT_TRUE(keySwitchOpen().writeTo(path("Kvelto.ini")));
        PortFile port(path("port.bin"));
        // Bit 0 is input 1, so 0x01 is the key switch open and the other seven inputs closed.
        ASSERT_TRUE(port.create(0x01));
        start();
    }
};

} // namespace

TEST_F(GatewayConfTest, TheFilesHostAndSenderGoOverTheBuilds)
{
    StubGateway other;
    ASSERT_TRUE(other.start()) << other.error();
    // A balance unlike the 100.00 the other tests wait for, so the logged result also tells which
    // gateway answered.
    other.setReply({StubReply::Kind::Answer, 200, "250.00", {}});
    startWith("[gateway]\nhost = " + QByteArray::fromStdString(other.hostPort()) + "\nsender = Dacha\n");
    ASSERT_TRUE(waitForLog(u"Результат 250.00"_qs, 10000)) << dump();
    // The logged balance accounts for one request only; the arming message must have come too
    // before requests[1] is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.requestCount() >= 2; }, 10000)) << dump();
    const auto requests = other.requests();
    EXPECT_EQ(requests[0].target, "/sys/balance.php?login=user&psw=Secret7");
    // Only this stretch is compared, which leaves the message's own text open.
    EXPECT_NE(requests[1].target.find(
                  "/sys/send.php?login=user&psw=Secret7&cost=1&sender=Dacha&phones=79123456789"),
        std::string::npos)
        << requests[1].target;
    // The build's (here the test's) gateway heard nothing.
    EXPECT_EQ(gateway.requestCount(), 0u);
    terminate();
}

TEST_F(GatewayConfTest, OverHttpsTheUsersCaIsTrustedAndWithoutItTheLogSaysWhyNothingWent)
{
    kvelto::test::TlsFiles tls;
    QString error;
    ASSERT_TRUE(kvelto::test::makeTlsFiles(dir.path(), tls, error)) << error.toStdString();
    kvelto::test::TlsGateway secure;
    secure.setBody("321.00");
    ASSERT_TRUE(secure.start(tls.serverCert, tls.serverKey));
    // Kept without ca_file so that the second start differs from the first by that one line.
    const QByteArray group = "[gateway]\nscheme = https\nhost = " + secure.hostPort().toUtf8() + "\n";

    startWith(group);
    ASSERT_TRUE(waitForLog(u"Ошибка в режиме 1"_qs, 10000)) << dump();
    // The reason is a log line of its own after the error, so it gets its own wait before the log
    // is copied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().filter(u"Шлюз СМС: "_qs).size() >= 1; }, 5000)) << dump();
    const QStringList lines = log();
    const qsizetype failed = lines.indexOf(u"Ошибка в режиме 1"_qs);
    EXPECT_EQ(lines.value(failed + 1),
        u"Шлюз СМС: сертификат "_qs + secure.hostPort()
            + u" не признан (SSL certificate problem: unable to get local issuer certificate)"_qs)
        << dump();
    // The refusal comes in the TLS handshake, before any HTTP request, so the query with the
    // password was not sent.
    EXPECT_TRUE(secure.targets().isEmpty());
    terminate();

    ASSERT_TRUE(writeKveltoConf(dir.path(), group + "ca_file = " + tls.caCert.toUtf8() + "\n"));
    start(2);
    // The first run got no answer, so this balance can only come from the second.
    ASSERT_TRUE(waitForLog(u"Результат 321.00"_qs, 10000)) << dump();
    ASSERT_FALSE(secure.targets().isEmpty());
    EXPECT_EQ(secure.targets().first(), QByteArray("/sys/balance.php?login=user&psw=Secret7"));
    terminate();
}

TEST_F(GatewayConfTest, WithoutAGatewayTheLogSaysSoOnceInPlainWords)
{
    // A key present but empty means no gateway; a key left out would keep the build's value.
    startWith("[gateway]\nhost =\n");
    // The balance query of the start, then the arming message: both fail.
    ASSERT_TRUE(waitForLog(u"Ошибка в режиме 3"_qs, 10000)) << dump();
    const QStringList lines = log();
    const qsizetype failed = lines.indexOf(u"Ошибка в режиме 1"_qs);
    // With -1 the next check would look at the log's first line instead.
    ASSERT_GE(failed, 0) << dump();
    EXPECT_TRUE(lines.value(failed + 1).startsWith(u"Шлюз СМС не задан, поэтому баланс не известен"_qs))
        << dump();
    // Two sends have failed by now, modes 1 and 3, so a count of 1 shows the explanation is not
    // repeated.
    EXPECT_EQ(lines.filter(u"Шлюз СМС не задан"_qs).size(), 1) << dump();
    // With the colon this prefix begins the reasons for a failed connection, as in the certificate
    // test; "Шлюз СМС не задан" does not match it.
    EXPECT_TRUE(lines.filter(u"Шлюз СМС: "_qs).isEmpty()) << dump();
    EXPECT_EQ(gateway.requestCount(), 0u);
    terminate();
}

TEST_F(GatewayConfTest, ShowSettingsEndsWithTheGatewayInForceAndNoPassword)
{
    // No port file and no start(): the command prints the settings and exits.
    ASSERT_TRUE(keySwitchOpen().writeTo(path("Kvelto.ini")));
    ASSERT_TRUE(writeKveltoConf(dir.path(), "[gateway]\nhost = sms.example.net\nscheme = ftp\n"));
    const kvelto::testing::CommandOutcome shown
        = kvelto::testing::runCommand(QStringLiteral(KVELTO_E2E_PROGRAM), dir.path(), {"--show-settings"});
    ASSERT_EQ(shown.exitCode, 0) << shown.errors.toStdString();
    const QStringList lines = shown.out.split(u'\n', Qt::SkipEmptyParts);
    const qsizetype head
        = lines.indexOf(u"# SMS gateway in force (Kvelto.conf [gateway] over the build's values):"_qs);
    // Greater than 0, not just found: the settings themselves must come before this heading.
    ASSERT_GT(head, 0) << shown.out.toStdString();
    EXPECT_TRUE(lines.contains(u"Password=*******"_qs)) << shown.out.toStdString();
    // Compares everything to the end of the output, so an extra line fails too. The unusable "ftp"
    // falls back to the build's http, and the warning about it comes last.
    EXPECT_EQ(lines.mid(head + 1),
        (QStringList{
            u"#   requests: http://sms.example.net/sys/send.php and /sys/balance.php, the password in their "
            "query"_qs,
            u"#   host = sms.example.net  (Kvelto.conf)"_qs, u"#   scheme = http  (build)"_qs,
            u"#   ca_file = (none: the system's certificates)  (build)"_qs,
            u"#   sender = Kvelto  (build)"_qs, u"#   connect_timeout = 10  (build)"_qs,
            u"#   exchange_timeout = 30  (build)"_qs, u"#   registration_link = (none)  (build)"_qs,
            u"# Kvelto.conf: неверное значение ключа gateway/scheme: \"ftp\", используется http"_qs}));
    EXPECT_FALSE(shown.out.contains(u"Secret7"_qs));
}
