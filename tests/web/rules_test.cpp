// What a request must be to be served, by tables: the listening address,
// the settings that keep the panel from starting, the hosts it answers to,
// the origin of a state-changing request, the cookie, a request's head.
#include "web/http_reply.h"
#include "web/request_rules.h"
#include "support/qt_print.h"
#include "web/web_settings.h"

#include <gtest/gtest.h>

using namespace kvelto::web;

TEST(WebRules, ListenAddresses)
{
    const struct {
        const char *given;
        const char *address; // nullptr: refused
        quint16 port;
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {" 0.0.0.0:8443 ", "0.0.0.0", 8443},
        {"[::1]:8080", "::1", 8080},
        {"[::]:443", "::", 443},
        {"localhost:9000", "127.0.0.1", 9000},
        {"192.168.1.20:80", "192.168.1.20", 80},
        {"::1:8080", nullptr, 0}, // IPv6 needs its brackets
        {"127.0.0.1", nullptr, 0},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"example.org:80", nullptr, 0}, // a name other than localhost is no address to listen on
        {":8080", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto &c : cases) {
        const std::optional<ListenAddress> listen = parseListen(QString::fromLatin1(c.given));
        ASSERT_EQ(listen.has_value(), c.address != nullptr) << c.given;
        if (listen) {
            EXPECT_EQ(listen->address, QHostAddress(QString::fromLatin1(c.address))) << c.given;
            EXPECT_EQ(listen->port, c.port) << c.given;
        }
    }
}

TEST(WebRules, ThePanelStartsOnTheNetworkOnlyWithTlsOrWhenPlainHttpIsAllowed)
{
    const struct {
        const char *listen;
        const char *cert;
        const char *key;
        bool allowPlain;
        const char *problem; // nullptr: starts
    } cases[] = {
        {"127.0.0.1:8080", "", "", false, nullptr},
        {"[::1]:8080", "", "", false, nullptr},
        {"0.0.0.0:8443", "c.pem", "k.pem", false, nullptr},
        {"0.0.0.0:8080", "", "", true, nullptr},
        {"0.0.0.0:8080", "", "", false, "Веб-панель: адрес 0.0.0.0:8080 доступен из сети, а TLS не задан"},
        {"192.168.1.20:80", "", "", false, "Веб-панель: адрес 192.168.1.20:80 доступен из сети"},
        {"0.0.0.0:8443", "c.pem", "", false, "Веб-панель: web/tls_cert и web/tls_key задаются только вместе"},
        {"8080", "", "", false, "Веб-панель: неверный адрес web/listen = \"8080\""},
    };
    for (const auto &c : cases) {
        WebSettings settings;
        settings.listen = QString::fromLatin1(c.listen);
        settings.tlsCert = QString::fromLatin1(c.cert);
        settings.tlsKey = QString::fromLatin1(c.key);
        settings.allowPlainHttp = c.allowPlain;
        const QStringList problems = problemsOf(settings);
        if (!c.problem) {
            EXPECT_TRUE(problems.isEmpty()) << c.listen << ": " << problems.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(problems.size(), 1) << c.listen;
        EXPECT_TRUE(problems.first().startsWith(QString::fromUtf8(c.problem)))
            << problems.first().toStdString();
    }
}

TEST(WebRules, HostsThePanelAnswersTo)
{
    const QList<QHostAddress> machine{
        QHostAddress("192.168.1.20"), QHostAddress("fe80::1%eth0"), QHostAddress("127.0.0.1")};
    const HostRules loopback(QHostAddress("127.0.0.1"), 8080, {}, machine, QStringLiteral("pc"));
    const HostRules everywhere(QHostAddress::AnyIPv4, 8443, {}, machine, QStringLiteral("Alarm-PC"));
    const HostRules proxied(
        QHostAddress("127.0.0.1"), 8080, {QStringLiteral("alarm.example.org")}, machine, {});
    const struct {
        const HostRules &rules;
        const char *host;
        bool allowed;
    } cases[] = {
        {loopback, "127.0.0.1:8080", true},
        {loopback, "localhost:8080", true},
        {loopback, "LOCALHOST:8080", true},
        {loopback, "[::1]:8080", true},
        {loopback, "127.0.0.1:8081", false},
        {loopback, "127.0.0.1", false},
        {loopback, "192.168.1.20:8080", false}, // not listened on
        {loopback, "evil.example:8080", false}, // a name rebound to this machine
        {loopback, "", false},
        {everywhere, "192.168.1.20:8443", true},
        {everywhere, "[fe80::1]:8443", true},
        {everywhere, "alarm-pc:8443", true},
        {everywhere, "alarm-pc.local:8443", true},
        {everywhere, "localhost:8443", true},
        {everywhere, "192.168.1.21:8443", false},
        {proxied, "alarm.example.org", true},
        {proxied, "alarm.example.org:8080", true},
        {proxied, "alarm.example.org:9999", false},
        {proxied, "example.org", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rules.allows(c.host), c.allowed) << c.host;
}

TEST(WebRules, OriginsOfStateChangingRequests)
{
    const struct {
        const char *origin;
        const char *host;
        bool same;
    } cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://localhost:8080", "localhost:8080", true},
        {"https://alarm.example.org", "alarm.example.org", true},
        {"https://alarm.example.org", "alarm.example.org:443", true},
        {"https://Alarm.Example.org", "alarm.example.org", true},
        {"http://[::1]:8080", "[::1]:8080", true},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"http://evil.example", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false},
        {"null", "127.0.0.1:8080", false},
        {"", "127.0.0.1:8080", false}, // no origin: refused
        {"file://", "127.0.0.1:8080", false},
        {"http://127.0.0.1:8080/page", "127.0.0.1:8080", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sameOrigin(c.origin, c.host), c.same) << c.origin << " / " << c.host;
}

TEST(WebRules, CookieAndHeadFacts)
{
    EXPECT_EQ(cookieValue("a=1; kvelto=tok.en; b=2", "kvelto"), "tok.en");
    EXPECT_EQ(cookieValue("xkvelto=1; kvelto=2", "kvelto"), "2");
    EXPECT_EQ(cookieValue("other=1", "kvelto"), "");

    const struct {
        const char *head;
        qint64 length;
        bool chunked;
    } cases[] = {
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10", 10, false},
        {"POST / HTTP/1.1\r\ncontent-length:  10485760 ", 10485760, false},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 900000", 900000,
            false}, // the larger counts
        {"POST / HTTP/1.1\r\nContent-Length: lots", INT64_MAX, false},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked", -1, true},
        {"GET / HTTP/1.1\r\nHost: x", -1, false},
    };
    for (const auto &c : cases) {
        const HeadFacts facts = headFacts(c.head);
        EXPECT_EQ(facts.contentLength, c.length) << c.head;
        EXPECT_EQ(facts.chunked, c.chunked) << c.head;
    }
}
