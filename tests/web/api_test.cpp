// The panel's answers without sockets: each request built by hand, the real
// tokens, the real code guard with a clock the test moves.
#include "web/panel_view.h"
#include "web/web_api.h"

#include "support/qt_print.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::web;
using namespace std::chrono_literals;

namespace
{

class WebApiTest : public ::testing::Test
{
protected:
    WebApiTest()
    {
        EXPECT_TRUE(users.add(QStringLiteral("Анна"), "2468"));
        EXPECT_TRUE(users.add(QStringLiteral("Борис"), "ключ-1357"));
    }

    // A request as the panel's own page makes it.
    WebRequest request(const char *method, const char *path, const QByteArray &body = {}) const
    {
        WebRequest r;
        r.method = method;
        r.path = path;
        r.host = "127.0.0.1:8080";
        r.origin = "http://127.0.0.1:8080";
        r.contentType = "application/json";
        r.body = body;
        r.peer = QHostAddress("127.0.0.1");
        r.cookie = cookie;
        r.csrf = csrf;
        return r;
    }
    static QJsonObject json(const Reply &reply) { return QJsonDocument::fromJson(reply.body).object(); }
    QByteArray setCookie(const Reply &reply) const
    {
        for (const auto &[name, value] : reply.headers)
            if (name == "Set-Cookie")
                return value;
        return {};
    }
    // Logs in with the code and keeps the cookie and token as the page does.
    Reply login(const QByteArray &code)
    {
        const Reply reply = api.handle(request("POST", "/api/login", R"({"code":")" + code + R"("})"));
        if (reply.status == 200) {
            cookie = setCookie(reply).split(';').first();
            csrf = json(reply).value("csrf").toString().toLatin1();
        }
        return reply;
    }
    Reply command(const char *action, const QByteArray &code)
    {
        return api.handle(request("POST", "/api/command",
            QByteArray(R"({"action":")") + action + R"(","code":")" + code + R"("})"));
    }

    access::CodeBook users;
    access::CodeGuard::TimePoint steadyNow{};
    access::CodeGuard guard{[this] { return steadyNow; }};
    qint64 wallNow = 1'800'000'000;
    SessionTokens tokens{QByteArray(32, 'k'), 12h, [this](const QString &u) { return users.codeOf(u); },
        [this] { return wallNow; }};
    quint8 state = stDisarmed;
    WebApi api{HostRules(QHostAddress("127.0.0.1"), 8080, {}, {}, {}), tokens, users, guard, false,
        [this] { return state; }};
    QSignalSpy logLines{&api, &WebApi::logLine};
    QSignalSpy accepted{&api, &WebApi::commandAccepted};
    QByteArray cookie;
    QByteArray csrf;
};

} // namespace

TEST_F(WebApiTest, ThePageIsServedFromItsTableOnly)
{
    const struct {
        const char *path;
        int status;
        const char *type;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/app.js", 200, "text/javascript; charset=utf-8"},
        {"/style.css", 200, "text/css; charset=utf-8"},
        {"/icon.svg", 200, "image/svg+xml"},
        {"/index.html", 404, "application/json; charset=utf-8"},
        {"/../Kvelto.conf", 404, "application/json; charset=utf-8"},
        {"/%2e%2e/Kvelto.conf", 404, "application/json; charset=utf-8"},
        {"/Kvelto.websecret", 404, "application/json; charset=utf-8"},
    };
    qsizetype weight = 0;
    for (const auto &c : cases) {
        const Reply reply = api.handle(request("GET", c.path));
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.contentType, c.type) << c.path;
        if (reply.status == 200)
            weight += reply.body.size();
    }
    EXPECT_LE(weight, 50 * 1024); // the whole page, uncompressed
    const Reply page = api.handle(request("GET", "/"));
    EXPECT_FALSE(page.body.contains("<script>")); // no inline script: the policy would block it
    EXPECT_FALSE(page.body.contains("http"));
}

TEST_F(WebApiTest, EveryStateChangingRequestNeedsItsOwnOriginHostSessionAndToken)
{
    ASSERT_EQ(login("2468").status, 200);
    const struct {
        const char *what;
        void (*spoil)(WebRequest &);
        int status;
    } cases[] = {
        {"as the page sends it", [](WebRequest &) {}, 202},
        {"another site's origin", [](WebRequest &r) { r.origin = "http://evil.example"; }, 403},
        {"no origin", [](WebRequest &r) { r.origin.clear(); }, 403},
        {"a host the panel is not", [](WebRequest &r) { r.host = "evil.example:8080"; }, 421},
        {"another site posing as the host",
            [](WebRequest &r) {
                r.host = "evil.example:8080";
                r.origin = "http://evil.example:8080";
            },
            421},
        {"a form's body", [](WebRequest &r) { r.contentType = "application/x-www-form-urlencoded"; }, 415},
        {"no session", [](WebRequest &r) { r.cookie.clear(); }, 401},
        {"a forged session", [](WebRequest &r) { r.cookie = "kvelto=k1.QW5uYQ.9999999999.AAAA.AAAA"; }, 401},
        {"no token", [](WebRequest &r) { r.csrf.clear(); }, 403},
        {"another token", // one letter changed, whatever the random token begins with
            [](WebRequest &r) { r.csrf = (r.csrf.startsWith('x') ? "y" : "x") + r.csrf.mid(1); }, 403},
        {"a GET", [](WebRequest &r) { r.method = "GET"; }, 405},
    };
    for (const auto &c : cases) {
        state = stDisarmed;
        WebRequest r = request("POST", "/api/command", R"({"action":"arm_away","code":"2468"})");
        c.spoil(r);
        EXPECT_EQ(api.handle(r).status, c.status) << c.what;
    }
    EXPECT_EQ(accepted.size(), 1); // the one sent as the page sends it
}

TEST_F(WebApiTest, LoginGivesAStrictHttpOnlyCookieAndLogoutEndsIt)
{
    const Reply refused = login("1111");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(json(refused).value("error").toString(), QStringLiteral("wrong_code"));
    EXPECT_TRUE(setCookie(refused).isEmpty());

    const Reply reply = login("ключ-1357");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(json(reply).value("user").toString(), QStringLiteral("Борис"));
    const QByteArray set = setCookie(reply);
    EXPECT_TRUE(set.startsWith("kvelto=k1."));
    EXPECT_TRUE(set.contains("; HttpOnly"));
    EXPECT_TRUE(set.contains("; SameSite=Strict"));
    EXPECT_FALSE(set.contains("Secure")); // plain HTTP on loopback: the browser would drop it
    EXPECT_EQ(api.handle(request("GET", "/api/session")).status, 200);

    const Reply out = api.handle(request("POST", "/api/logout", "{}"));
    EXPECT_EQ(out.status, 200);
    EXPECT_TRUE(setCookie(out).contains("Max-Age=0"));
    // The old cookie, kept by someone, no longer works.
    EXPECT_EQ(api.handle(request("GET", "/api/session")).status, 401);
    EXPECT_EQ(logLines.last().first().toString(), QStringLiteral("Выход из веб-панели: Борис"));
}

TEST_F(WebApiTest, WithTlsTheCookieIsSecureAndKeptToThisHost)
{
    WebApi tlsApi(HostRules(QHostAddress("127.0.0.1"), 8080, {}, {}, {}), tokens, users, guard, true,
        [] { return quint8(stDisarmed); });
    const Reply reply = tlsApi.handle(request("POST", "/api/login", R"({"code":"2468"})"));
    ASSERT_EQ(reply.status, 200);
    const QByteArray set = setCookie(reply);
    EXPECT_TRUE(set.startsWith("__Host-kvelto="));
    EXPECT_TRUE(set.contains("; Secure"));
    EXPECT_TRUE(set.contains("; Path=/"));
}

TEST_F(WebApiTest, ALoginEndsWhenItExpiresOrTheUsersCodeChanges)
{
    ASSERT_EQ(login("2468").status, 200);
    wallNow += 12 * 3600 - 1;
    EXPECT_EQ(api.handle(request("GET", "/api/session")).status, 200);
    wallNow += 1;
    EXPECT_EQ(api.handle(request("GET", "/api/session")).status, 401);

    wallNow = 1'800'000'000;
    ASSERT_EQ(login("2468").status, 200);
    users = access::CodeBook();
    ASSERT_TRUE(users.add(QStringLiteral("Анна"), "8642"));
    EXPECT_EQ(api.handle(request("GET", "/api/session")).status, 401);
}

TEST_F(WebApiTest, CommandsNameTheHolderOfTheCodeAndFitTheState)
{
    ASSERT_EQ(login("2468").status, 200);
    const struct {
        quint8 state;
        const char *action;
        const char *code;
        int status;
        const char *logged;
    } cases[] = {
        {stDisarmed, "arm_away", "ключ-1357", 202, "Команда постановки на охрану — веб-панель: Борис"},
        {stExitDelay, "disarm", "2468", 202, "Команда снятия с охраны — веб-панель: Анна"},
        {stAlarm, "disarm", "2468", 202, "Команда снятия с охраны — веб-панель: Анна"},
        {stArmed, "arm_away", "2468", 409,
            "Команда постановки на охрану не нужна: охрана уже включается или включена — веб-панель: Анна"},
        {stDisarmed, "disarm", "2468", 409,
            "Команда снятия с охраны не нужна: система уже без охраны — веб-панель: Анна"},
        {stDisarmed, "arm_away", "0000", 401,
            "Команда постановки на охрану из веб-панели (адрес 127.0.0.1) отклонена: неверный код"},
        {stDisarmed, "panic", "2468", 400, nullptr},
    };
    for (const auto &c : cases) {
        state = c.state;
        const qsizetype before = logLines.size();
        const qsizetype acceptedBefore = accepted.size();
        EXPECT_EQ(command(c.action, c.code).status, c.status) << c.action << " " << int(c.state);
        if (c.logged) {
            ASSERT_EQ(logLines.size(), before + 1) << c.action;
            EXPECT_EQ(logLines.last().first().toString(), QString::fromUtf8(c.logged));
        }
        EXPECT_EQ(accepted.size(), acceptedBefore + (c.status == 202 ? 1 : 0));
    }
    EXPECT_EQ(accepted.first().at(1).toString(), QStringLiteral("Борис"));
    for (const QVariantList &line : logLines) {
        EXPECT_FALSE(line.first().toString().contains(QStringLiteral("2468")));
        EXPECT_FALSE(line.first().toString().contains(QStringLiteral("1357")));
    }
}

// Armed home is a command only where it is set.
TEST_F(WebApiTest, ArmingHomeIsACommandOnlyWhereItIsSet)
{
    ASSERT_EQ(login("2468").status, 200);
    EXPECT_EQ(command("arm_home", "2468").status, 400);
    EXPECT_EQ(json(command("arm_home", "2468")).value("error").toString(), QStringLiteral("action"));
    EXPECT_TRUE(accepted.isEmpty());

    api.setArmHomeOffered(true);
    ASSERT_EQ(command("arm_home", "2468").status, 202);
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted.first().first().value<OutsideCommand>(), OutsideCommand::ArmHome);
    EXPECT_EQ(logLines.last().first().toString(),
        QStringLiteral("Команда постановки на охрану (дома) — веб-панель: Анна"));
    state = stArmed;
    EXPECT_EQ(command("arm_home", "2468").status, 409);
}

// The panic is a command only where Kvelto.conf allows it, in any state.
TEST_F(WebApiTest, ThePanicIsACommandOnlyWhereAllowedInAnyState)
{
    ASSERT_EQ(login("2468").status, 200);
    EXPECT_EQ(command("trigger", "2468").status, 400);
    api.setTriggerOffered(true);
    EXPECT_EQ(command("trigger", "0000").status, 401);
    for (const quint8 s : {stDisarmed, stArmed, stAlarm}) {
        state = s;
        EXPECT_EQ(command("trigger", "ключ-1357").status, 202) << int(s);
        EXPECT_EQ(logLines.last().first().toString(), QStringLiteral("Команда тревоги — веб-панель: Борис"));
    }
    ASSERT_EQ(accepted.size(), 3);
    EXPECT_EQ(accepted.last().at(0).value<OutsideCommand>(), OutsideCommand::Trigger);
    EXPECT_EQ(accepted.last().at(1).toString(), QStringLiteral("Борис"));
}

TEST_F(WebApiTest, FiveWrongCodesLockLoginsAndCommandsForAMinuteToldOnce)
{
    ASSERT_EQ(login("2468").status, 200);
    const QByteArray keptCookie = cookie;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login("0000").status, 401);
    cookie = keptCookie;
    EXPECT_EQ(command("arm_away", "1111").status, 401);
    const qsizetype before = logLines.size();
    EXPECT_EQ(command("arm_away", "2222").status, 401); // the fifth
    ASSERT_EQ(logLines.size(), before + 2);
    EXPECT_EQ(logLines.last().first().toString(),
        QStringLiteral("Пять неверных кодов подряд, последний из веб-панели (адрес 127.0.0.1): команды "
                       "извне не принимаются минуту"));

    // While it lasts even the right code is refused, and nothing more is logged.
    for (int i = 0; i < 20; ++i) {
        const Reply locked = command("arm_away", "2468");
        EXPECT_EQ(locked.status, 429);
        EXPECT_EQ(json(locked).value("error").toString(), QStringLiteral("locked"));
    }
    EXPECT_EQ(login("2468").status, 429);
    EXPECT_EQ(logLines.size(), before + 2);
    EXPECT_EQ(accepted.size(), 0);
    steadyNow += 60s;
    EXPECT_EQ(command("arm_away", "2468").status, 202);
}

TEST(PanelViewJson, StateWordsColoursInputsAndOutboxAge)
{
    PanelView view;
    view.state = stExitDelay;
    view.stateWords = QStringLiteral("На охрану");
    view.countdown = QStringLiteral("12");
    view.modes = {imEntry, imDisabled, imAlways, imArm, imDisarm, imMode, imEntry, imEntry};
    view.lines = 0b0000'0101;
    view.latches = 0b0000'0100;
    view.green = true;
    view.brokerConnected = false;
    view.outboxWaiting = 2;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    view.outboxOldest = now.addSecs(-90);
    const QJsonObject json = toJson(view, now);
    EXPECT_EQ(json.value("stateWords").toString(), QStringLiteral("На охрану"));
    EXPECT_EQ(json.value("colour").toString(), QStringLiteral("#00ffff"));
    EXPECT_EQ(json.value("countdown").toString(), QStringLiteral("12"));
    const QJsonArray inputs = json.value("inputs").toArray();
    ASSERT_EQ(inputs.size(), 8);
    EXPECT_EQ(inputs[0].toObject(),
        QJsonObject({{"number", 1}, {"mode", QStringLiteral("Вход")}, {"enabled", true}, {"open", true},
            {"held", false}}));
    EXPECT_FALSE(inputs[1].toObject().value("enabled").toBool());
    EXPECT_EQ(inputs[2].toObject().value("mode").toString(), QStringLiteral("Всегда"));
    EXPECT_TRUE(inputs[2].toObject().value("held").toBool());
    EXPECT_EQ(json.value("green").toObject(), QJsonObject({{"on", true}, {"colour", "#00ff00"}}));
    EXPECT_EQ(json.value("red").toObject(), QJsonObject({{"on", false}, {"colour", "#800000"}}));
    const QJsonObject trouble = json.value("trouble").toObject();
    EXPECT_EQ(trouble.value("port"), QJsonValue(false));
    EXPECT_EQ(trouble.value("gateway"), QJsonValue(QJsonValue::Null)); // no exchange yet
    EXPECT_EQ(trouble.value("broker"), QJsonValue(true));
    EXPECT_EQ(json.value("outbox").toObject(), QJsonObject({{"waiting", 2}, {"oldestSeconds", 90}}));
    // Armed home is not set: not offered, and an arming is away.
    EXPECT_FALSE(json.value("armHome").toBool(true));
    EXPECT_EQ(json.value("armMode").toString(), QStringLiteral("away"));
    EXPECT_EQ(json.value("leftOut").toArray(), QJsonArray());
}

TEST(PanelViewJson, ArmedHomeWithTheInputsItLeavesOut)
{
    PanelView view;
    view.state = stArmed;
    view.homeBypass = 0x70;
    view.armedHome = true;
    view.leftOut = 0x30; // input 7 of the bypass is no "Вход" loop
    const QJsonObject json = toJson(view, QDateTime::fromSecsSinceEpoch(1'800'000'000));
    EXPECT_TRUE(json.value("armHome").toBool());
    EXPECT_EQ(json.value("armMode").toString(), QStringLiteral("home"));
    EXPECT_EQ(json.value("leftOut").toArray(), QJsonArray({5, 6}));
}

TEST(SessionTokens, AnyChangeToATokenOrTheKeySpoilsIt)
{
    access::CodeBook users;
    ASSERT_TRUE(users.add(QStringLiteral("Анна"), "2468"));
    ASSERT_TRUE(users.add(QStringLiteral("Борис"), "1357"));
    const auto codeOf = [&users](const QString &u) { return users.codeOf(u); };
    const auto now = [] { return qint64(1'800'000'000); };
    SessionTokens tokens(QByteArray(32, 'k'), 12h, codeOf, now);
    const QByteArray token = tokens.issue(QStringLiteral("Анна"));
    ASSERT_TRUE(tokens.verify(token));
    EXPECT_NE(tokens.issue(QStringLiteral("Анна")), token); // each login its own
    EXPECT_TRUE(tokens.issue(QStringLiteral("Вера")).isEmpty()); // no such user

    QList<QByteArray> parts = token.split('.');
    const auto with = [&parts](int index, const QByteArray &value) {
        QList<QByteArray> changed = parts;
        changed[index] = value;
        return changed.join('.');
    };
    const QByteArray spoiled[] = {
        with(1,
            QByteArrayLiteral("Борис").toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
        with(2, QByteArray::number(parts[2].toLongLong() + 3600)),
        with(3, "AAAAAAAAAAAAAAAAAAAAAA"),
        with(4, parts[4].left(parts[4].size() - 1) + (parts[4].endsWith('A') ? 'B' : 'A')),
        with(0, "k2"),
        token + ".x",
        token.left(token.size() - 1),
        QByteArray(),
        QByteArray(4096, 'a'),
    };
    for (const QByteArray &t : spoiled)
        EXPECT_FALSE(tokens.verify(t)) << t.toStdString();
    SessionTokens otherKey(QByteArray(32, 'o'), 12h, codeOf, now);
    EXPECT_FALSE(otherKey.verify(token));
    // The token of a page is bound to its login.
    const Session session = *tokens.verify(token);
    const Session other = *tokens.verify(tokens.issue(QStringLiteral("Анна")));
    EXPECT_TRUE(tokens.csrfMatches(session, tokens.csrfToken(session)));
    EXPECT_FALSE(tokens.csrfMatches(session, tokens.csrfToken(other)));
    EXPECT_FALSE(tokens.csrfMatches(session, {}));
}
