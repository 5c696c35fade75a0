// The built program's web panel as clients other than the browser meet it:
// what is refused, the headers every answer carries, a 10 MB request, TLS,
// an address on the network without it, and a crowd of pages and
// connections while the tick goes on.
#include "e2e/e2e_support.h"
#include "http_client.h"
#include "support/conf_file.h"
#include "support/free_port.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace kvelto::e2e;
using namespace kvelto::test;

namespace
{

const QByteArray Json = "application/json";

// Input 1 a door, the others unused; no delays.
IniBytes wiring()
{
    IniBytes ini;
    ini.port("$278").delays("0 ", "5 ", "0 ").mode(1, 1);
    for (int input = 2; input <= 8; ++input)
        ini.mode(input, 6);
    return ini;
}

struct Login {
    QByteArray cookie; // "kvelto=..."
    QByteArray csrf;
};

class WebOutsideTest : public ProgramTest
{
protected:
    // The panel's port, its address as the Host header names it, and the
    // origin of its page: a free port for each start.
    static inline quint16 webPort = 0;
    static inline QByteArray host;
    static inline QByteArray origin;

    static void usePort(quint16 port)
    {
        webPort = port;
        host = "127.0.0.1:" + QByteArray::number(port);
        origin = "http://" + host;
    }

    // Starts the program with [web] listening on a free port (the keys
    // after it from moreWeb) and waits for the panel's line; once more on
    // another port when another listener took that one first.
    void startWithPanel(const QByteArray &moreWeb = {}, const QByteArray &scheme = "http")
    {
        const QString cannotListen = QStringLiteral("Веб-панель: не удаётся слушать ");
        for (int run = 1; run <= 3; ++run) {
            usePort(freeLoopbackPort());
            ASSERT_NE(webPort, 0);
            ASSERT_NO_FATAL_FAILURE(startWithWeb("listen = " + host + "\n" + moreWeb, run));
            const QString panel = QStringLiteral("Веб-панель: %1://%2").arg(scheme, host);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QStringList lines = log();
                    return lines.contains(panel) || lines.filter(cannotListen).size() >= run;
                },
                10000))
                << dump();
            if (log().contains(panel))
                return;
            ASSERT_NO_FATAL_FAILURE(terminate());
        }
        FAIL() << "no free port would do\n" << dump();
    }

    // Starts the program with the keys of [web] as given.
    void startWithWeb(const QByteArray &web, int run = 1)
    {
        ASSERT_TRUE(writeKveltoConf(dir.path(), "[web]\n" + web + "[users]\nanna = 2468\n"));
        ASSERT_TRUE(wiring().writeTo(path("Kvelto.ini")));
        ASSERT_TRUE(port.create(0x00));
        start(run);
    }

    HttpAnswer post(const QByteArray &path, const QByteArray &body, const Login &login = {},
        const QByteArray &fromOrigin = origin, const QByteArray &type = Json)
    {
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", type}};
        if (!fromOrigin.isEmpty())
            headers.append({"Origin", fromOrigin});
        if (!login.cookie.isEmpty())
            headers.append({"Cookie", login.cookie});
        if (!login.csrf.isEmpty())
            headers.append({"X-CSRF-Token", login.csrf});
        return exchange(webPort, httpRequest("POST", path, host, headers, body));
    }

    Login logIn()
    {
        const HttpAnswer answer = post("/api/login", R"({"code":"2468"})");
        EXPECT_EQ(answer.status, 200);
        return {answer.header("Set-Cookie").split(';').first(),
            QJsonDocument::fromJson(answer.body).object().value("csrf").toString().toLatin1()};
    }

    PortFile port{path("port.bin")};
};

} // namespace

TEST_F(WebOutsideTest, RefusedFromOutsideThePageAndProtectedEverywhere)
{
    startWithPanel();
    const Login login = logIn();
    const Login noToken{login.cookie, {}};
    const QByteArray arm = R"({"action":"arm_away","code":"2468"})";
    const struct {
        const char *what;
        std::function<HttpAnswer()> ask;
        int status;
    } cases[] = {
        {"the page", [&] { return exchange(webPort, httpRequest("GET", "/", host)); }, 200},
        {"the state without a login",
            [&] { return exchange(webPort, httpRequest("GET", "/api/session", host)); }, 401},
        {"a command without a login", [&] { return post("/api/command", arm); }, 401},
        {"a login from another site",
            [&] { return post("/api/login", R"({"code":"2468"})", {}, "http://evil.example"); }, 403},
        {"a command from another site",
            [&] { return post("/api/command", arm, login, "http://evil.example"); }, 403},
        {"a command without an origin", [&] { return post("/api/command", arm, login, {}); }, 403},
        {"a command as a form", [&] { return post("/api/command", arm, login, origin, "text/plain"); }, 415},
        {"a command without the page's token", [&] { return post("/api/command", arm, noToken); }, 403},
        {"another host's name", [&] { return exchange(webPort, httpRequest("GET", "/", "evil.example")); },
            421},
        {"a file of the folder", [&] { return exchange(webPort, httpRequest("GET", "/Kvelto.conf", host)); },
            404},
    };
    for (const auto &c : cases) {
        const HttpAnswer answer = c.ask();
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_TRUE(answer.header("Set-Cookie").isEmpty()) << c.what;
        EXPECT_EQ(answer.header("X-Frame-Options"), "DENY") << c.what;
        EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.what;
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << c.what;
        EXPECT_TRUE(answer.header("Content-Security-Policy").contains("script-src 'self'")) << c.what;
        EXPECT_FALSE(answer.header("Content-Security-Policy").contains("unsafe-inline")) << c.what;
    }
    // Nothing of it armed, and no code was logged.
    EXPECT_EQ(post("/api/command", R"({"action":"disarm","code":"2468"})", login).status, 409);
    EXPECT_FALSE(log().contains(QStringLiteral("Ставим под охрану")));
    for (const QString &line : log())
        EXPECT_FALSE(line.contains(QStringLiteral("2468"))) << line.toStdString();
}

TEST_F(WebOutsideTest, ATenMegabyteRequestIsRefusedBeforeItsBody)
{
    startWithPanel();
    const qint64 before = peakMemoryKib();
    const QByteArray head = "POST /api/login HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + origin
        + "\r\nContent-Type: application/json\r\nContent-Length: 10485760\r\n\r\n";
    // Announced: the answer comes before any of the body is sent.
    const std::unique_ptr<QTcpSocket> asking = connectTo(webPort);
    ASSERT_TRUE(asking);
    asking->write(head);
    EXPECT_EQ(readAnswer(*asking, 5000).status, 413);
    // Sent regardless: the connection is closed on it, unread.
    const std::unique_ptr<QTcpSocket> pushing = connectTo(webPort);
    ASSERT_TRUE(pushing);
    pushing->write(head + QByteArray(10 * 1024 * 1024, '{'));
    const HttpAnswer pushed = readAnswer(*pushing, 5000);
    EXPECT_TRUE(pushed.status == 413 || pushed.status == 0) << pushed.status;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return pushing->state() == QAbstractSocket::UnconnectedState; }, 10000));
    // A head that never ends is refused as well.
    EXPECT_EQ(
        exchange(webPort, "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Pad: " + QByteArray(20000, 'a')).status,
        413);
    EXPECT_EQ(exchange(webPort, httpRequest("GET", "/", host)).status, 200);
    EXPECT_LT(peakMemoryKib() - before, 8 * 1024) << "KiB more at the peak";
}

TEST_F(WebOutsideTest, LivePagesNeedTheirLoginOriginAndHostBeforeTheHandshake)
{
    startWithPanel();
    const Login login = logIn();
    const auto handshake = [](const QByteArray &asHost, const QByteArray &fromOrigin,
                               const QByteArray &cookie, const QByteArray &path = "/live") {
        QList<QPair<QByteArray, QByteArray>> headers{{"Connection", "Upgrade"}, {"Upgrade", "websocket"},
            {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
            {"Origin", fromOrigin}};
        if (!cookie.isEmpty())
            headers.append({"Cookie", cookie});
        return exchange(webPort, httpRequest("GET", path, asHost, headers), std::nullopt, 3000).status;
    };
    const struct {
        const char *what;
        QByteArray host;
        QByteArray origin;
        QByteArray cookie;
        QByteArray path;
        int status;
    } cases[] = {
        {"the page itself", host, origin, login.cookie, "/live", 101},
        {"no login", host, origin, {}, "/live", 401},
        {"a forged login", host, origin, "kvelto=k1.YW5uYQ.9999999999.AAAA.AAAA", "/live", 401},
        {"another site, with the user's cookie", host, "http://evil.example", login.cookie, "/live", 403},
        {"another host's name", "evil.example", "http://evil.example", login.cookie, "/live", 421},
        {"another path", host, origin, login.cookie, "/", 404},
    };
    for (const auto &c : cases)
        EXPECT_EQ(handshake(c.host, c.origin, c.cookie, c.path), c.status) << c.what;

    // A page let in is told everything, then each change.
    LivePage page(webPort, login.cookie, QString::fromLatin1(origin));
    const QJsonObject hello = page.waitFor(QStringLiteral("hello"));
    EXPECT_EQ(hello.value("user").toString(), QStringLiteral("anna"));
    EXPECT_EQ(hello.value("view").toObject().value("stateWords").toString(), QStringLiteral("Без охраны"));
    const qsizetype seen = page.messages().size();
    port.setInputs(0x01);
    // Another change (a lamp's flash) may be told first: wait for the input's.
    const auto firstInputOpen = [](const QJsonObject &message) {
        return message.value("view")
            .toObject()
            .value("inputs")
            .toArray()[0]
            .toObject()
            .value("open")
            .toBool();
    };
    EXPECT_FALSE(page.waitFor(QStringLiteral("update"), 5000, seen, firstInputOpen).isEmpty());
    // Logged out, its page is closed.
    EXPECT_EQ(post("/api/logout", "{}", login).status, 200);
    EXPECT_FALSE(page.waitFor(QStringLiteral("refused")).isEmpty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return page.socket().state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST_F(WebOutsideTest, WithTlsOnlyEncryptedRequestsAreServedAndTheCookieIsSecure)
{
    const QString cert = path("cert.pem");
    const QString key = path("key.pem");
    ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                      "subjectAltName=IP:127.0.0.1"}),
        0);
    startWithPanel("tls_cert = " + cert.toUtf8() + "\ntls_key = " + key.toUtf8() + "\n", "https");

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(cert));
    const HttpAnswer login = exchange(webPort,
        httpRequest("POST", "/api/login", host, {{"Origin", "https://" + host}, {"Content-Type", Json}},
            R"({"code":"2468"})"),
        tls);
    EXPECT_EQ(login.status, 200);
    const QByteArray cookie = login.header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("__Host-kvelto=")) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("; Secure"));
    // Plain HTTP to the TLS port gets no page.
    EXPECT_EQ(exchange(webPort, httpRequest("GET", "/", host), std::nullopt, 2000).status, 0);
}

TEST_F(WebOutsideTest, AnAddressOnTheNetworkWithoutTlsIsRefusedAtStartAndTheAlarmRunsOn)
{
    usePort(freeLoopbackPort());
    startWithWeb("listen = 0.0.0.0:" + QByteArray::number(webPort) + "\n");
    ASSERT_TRUE(waitForLog(QStringLiteral("Веб-панель не запущена"), 10000)) << dump();
    const QStringList lines = log();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(
            QStringLiteral("Веб-панель: адрес 0.0.0.0:%1 доступен из сети, а TLS не задан").arg(webPort));
    })) << dump();
    EXPECT_EQ(exchange(webPort, httpRequest("GET", "/", host), std::nullopt, 1000).status, 0);
    port.setInputs(0x01);
    EXPECT_TRUE(waitForControl(port, 0x2A, 5000)); // the green flash: the tick runs
}

TEST_F(WebOutsideTest, AHundredPagesAndAFloodOfConnectionsLeaveTheTickRunningAndMemoryBounded)
{
    startWithPanel();
    const Login login = logIn();
    std::vector<std::unique_ptr<LivePage>> pages;
    for (int i = 0; i < 100; ++i)
        pages.push_back(std::make_unique<LivePage>(webPort, login.cookie, QString::fromLatin1(origin)));
    for (const auto &page : pages)
        ASSERT_FALSE(page->waitFor(QStringLiteral("hello"), 10000).isEmpty());
    const qint64 before = peakMemoryKib();

    // Two hundred connections at once, each leaving a request half sent,
    // while whole requests keep coming; the flash of the green lamp must
    // keep changing the control byte all along.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < 200; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QStringLiteral("127.0.0.1"), webPort);
    }
    for (const auto &socket : crowd)
        if (socket->waitForConnected(2000))
            socket->write("GET / HTTP/1.1\r\nHost: " + host + "\r\n");
    quint8 last = port.control();
    int changes = 0;
    int served = 0;
    QElapsedTimer timer;
    timer.start();
    while (changes < 6 && timer.elapsed() < 30000) {
        if (exchange(webPort, httpRequest("GET", "/app.js", host), std::nullopt, 2000).status == 200)
            ++served;
        if (port.control() != last) {
            last = port.control();
            ++changes;
        }
        QCoreApplication::processEvents();
    }
    EXPECT_GE(changes, 6) << "the control byte stood still";
    EXPECT_GT(served, 0);
    // The server kept no more sockets than its bound: the rest were closed.
    const int open = int(std::count_if(crowd.begin(), crowd.end(),
        [](const auto &socket) { return socket->state() == QAbstractSocket::ConnectedState; }));
    EXPECT_LE(open, 150);

    // Every page still hears of a change.
    std::vector<qsizetype> seen;
    for (const auto &page : pages)
        seen.push_back(page->messages().size());
    port.setInputs(0x01);
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_FALSE(pages[i]->waitFor(QStringLiteral("update"), 10000, seen[i]).isEmpty()) << i;
    EXPECT_LT(peakMemoryKib() - before, 64 * 1024) << "KiB more at the peak";
}

// The gateway's indicator is the trouble reports' outage, not the latest
// exchange: the start's balance query failing leaves it off, known.
TEST_F(WebOutsideTest, OneFailedGatewayExchangeLeavesTheGatewaysIndicatorOff)
{
    gateway.setReply({StubReply::Kind::Close, 0, {}, {}});
    startWithPanel();
    ASSERT_TRUE(waitForLog(QStringLiteral("Ошибка в режиме 1"), 10000)) << dump();
    LivePage page(webPort, logIn().cookie, QString::fromLatin1(origin));
    const auto gatewayOf = [](const QJsonObject &message) {
        return message.value("view").toObject().value("trouble").toObject().value("gateway");
    };
    const QJsonObject hello = page.waitFor(QStringLiteral("hello"));
    ASSERT_FALSE(hello.isEmpty());
    // Known once the failure is judged, which the page may hear just after.
    if (gatewayOf(hello) != QJsonValue(false)) {
        EXPECT_FALSE(
            page.waitFor(QStringLiteral("update"), 5000, 0,
                    [&](const QJsonObject &message) { return gatewayOf(message) == QJsonValue(false); })
                .isEmpty())
            << page.messages().join(u'\n').toStdString();
    }
    EXPECT_NE(gatewayOf(hello), QJsonValue(true));
    // Whatever the page is told after, up to a change seen later, never "down".
    const qsizetype from = page.messages().size();
    port.setInputs(0x01);
    EXPECT_FALSE(
        page.waitFor(QStringLiteral("update"), 5000, from,
                [](const QJsonObject &message) {
                    return message.value("view").toObject().value("inputs").toArray()[0].toObject().value(
                               "open")
                        == QJsonValue(true);
                })
            .isEmpty());
    for (const QString &text : page.messages())
        EXPECT_NE(gatewayOf(QJsonDocument::fromJson(text.toUtf8()).object()), QJsonValue(true))
            << text.toStdString();
}
