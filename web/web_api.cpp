#include "web/web_api.h"

#include "web/page_files.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kvelto::web
{

namespace
{

using access::CodeGuard;

QByteArray jsonBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Reply error(int status, const char *code)
{
    return Reply::json(status, jsonBody({{"error", QLatin1String(code)}}));
}

// The request's JSON object; nothing when the body is none.
std::optional<QJsonObject> bodyObject(const WebRequest &request)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QByteArray> codeIn(const QJsonObject &body)
{
    const QJsonValue code = body.value(QStringLiteral("code"));
    if (!code.isString() || code.toString().isEmpty())
        return std::nullopt;
    return code.toString().toUtf8();
}

QString from(const QHostAddress &peer)
{
    return QStringLiteral("веб-панели (адрес %1)").arg(peer.toString());
}

QString way(const QString &user)
{
    return QStringLiteral("веб-панель: ") + user;
}

} // namespace

WebApi::WebApi(HostRules hosts, SessionTokens &tokens, const access::CodeBook &users,
    access::CodeGuard &guard, bool tls, StateNow state, QObject *parent)
    : QObject(parent)
    , hosts_(std::move(hosts))
    , tokens_(tokens)
    , users_(users)
    , guard_(guard)
    , tls_(tls)
    , state_(std::move(state))
{
}

QByteArray WebApi::cookieName() const
{
    // With TLS the name's prefix makes browsers keep it to this very host,
    // sent over TLS only.
    return tls_ ? "__Host-kvelto" : "kvelto";
}

QByteArray WebApi::sessionCookie(const QByteArray &token, bool expire) const
{
    QByteArray cookie = cookieName() + '=' + token + "; Path=/; HttpOnly; SameSite=Strict";
    if (tls_)
        cookie += "; Secure";
    if (expire)
        cookie += "; Max-Age=0";
    return cookie;
}

std::optional<Session> WebApi::sessionOf(const WebRequest &request) const
{
    const QByteArray token = cookieValue(request.cookie, cookieName());
    if (token.isEmpty())
        return std::nullopt;
    return tokens_.verify(token);
}

std::optional<Reply> WebApi::liveRefusal(const WebRequest &request) const
{
    if (request.path != "/live")
        return error(404, "not_found");
    if (!hosts_.allows(request.host))
        return error(421, "unknown_host");
    // Browsers send cookies with another site's web socket too: the origin
    // tells it apart.
    if (!sameOrigin(request.origin, request.host))
        return error(403, "origin");
    if (!sessionOf(request))
        return error(401, "login");
    return std::nullopt;
}

Reply WebApi::handle(const WebRequest &request)
{
    if (!hosts_.allows(request.host))
        return error(421, "unknown_host");
    struct Route {
        const char *method;
        const char *path;
        Reply (WebApi::*answer)(const WebRequest &);
    };
    static const Route routes[] = {
        {"POST", "/api/login", &WebApi::login},
        {"POST", "/api/logout", &WebApi::logout},
        {"POST", "/api/command", &WebApi::command},
    };
    for (const Route &route : routes) {
        if (request.path != route.path)
            continue;
        if (request.method != route.method)
            return error(405, "method");
        // Every request that changes something comes from this very page:
        // its own origin, a JSON body (another site's form cannot send one
        // without asking first, and is never answered yes).
        if (!sameOrigin(request.origin, request.host))
            return error(403, "origin");
        if (!request.contentType.startsWith("application/json"))
            return error(415, "json");
        return (this->*route.answer)(request);
    }
    if (request.path == "/api/session")
        return request.method == "GET" ? sessionInfo(request) : error(405, "method");
    if (request.method != "GET")
        return error(405, "method");
    return page(request);
}

Reply WebApi::page(const WebRequest &request) const
{
    const std::optional<PageFile> file = pageFile(request.path);
    if (!file)
        return error(404, "not_found");
    return Reply{200, file->contentType, file->content, {}, false};
}

Reply WebApi::sessionInfo(const WebRequest &request) const
{
    const std::optional<Session> session = sessionOf(request);
    if (!session)
        return error(401, "login");
    return Reply::json(
        200, jsonBody({{"user", session->user}, {"csrf", QString::fromLatin1(tokens_.csrfToken(*session))}}));
}

std::optional<Reply> WebApi::refusedCode(
    const CodeGuard::Outcome &outcome, const QString &what, const QHostAddress &peer)
{
    switch (outcome.verdict) {
    case CodeGuard::Verdict::Accepted: return std::nullopt;
    case CodeGuard::Verdict::Locked: {
        // Told once, when the lock began: a flood while it lasts writes no log.
        Reply reply = Reply::json(
            429, jsonBody({{"error", "locked"}, {"seconds", qint64(guard_.lockLeft().count())}}));
        reply.headers.append({"Retry-After", QByteArray::number(qint64(guard_.lockLeft().count()))});
        return reply;
    }
    case CodeGuard::Verdict::NoCodeSet:
        emit logLine(QStringLiteral("%1 из %2 отклонена: в Kvelto.conf нет пользователей [users]")
                         .arg(what, from(peer)));
        return error(403, "no_users");
    case CodeGuard::Verdict::WrongCode:
    case CodeGuard::Verdict::MissingCode: break;
    }
    emit logLine(QStringLiteral("%1 из %2 отклонена: неверный код").arg(what, from(peer)));
    if (outcome.lockBegan)
        emit logLine(access::lockBeganLine(from(peer)));
    return error(401, "wrong_code");
}

Reply WebApi::login(const WebRequest &request)
{
    const std::optional<QJsonObject> body = bodyObject(request);
    if (!body)
        return error(400, "body");
    const CodeGuard::Outcome outcome = guard_.check(users_, codeIn(*body));
    if (std::optional<Reply> refused = refusedCode(outcome, QStringLiteral("Попытка входа"), request.peer))
        return *refused;
    const QByteArray token = tokens_.issue(outcome.holder);
    const std::optional<Session> session = tokens_.verify(token);
    if (!session)
        return error(500, "session");
    emit logLine(
        QStringLiteral("Вход в веб-панель: %1 (адрес %2)").arg(outcome.holder, request.peer.toString()));
    Reply reply = Reply::json(
        200, jsonBody({{"user", session->user}, {"csrf", QString::fromLatin1(tokens_.csrfToken(*session))}}));
    reply.headers.append({"Set-Cookie", sessionCookie(token, false)});
    return reply;
}

Reply WebApi::logout(const WebRequest &request)
{
    const std::optional<Session> session = sessionOf(request);
    if (!session)
        return error(401, "login");
    if (!tokens_.csrfMatches(*session, request.csrf))
        return error(403, "csrf");
    tokens_.revoke(*session);
    emit sessionEnded(session->nonce);
    emit logLine(QStringLiteral("Выход из веб-панели: %1").arg(session->user));
    Reply reply = Reply::json(200, jsonBody({{"user", QJsonValue::Null}}));
    reply.headers.append({"Set-Cookie", sessionCookie("", true)});
    return reply;
}

Reply WebApi::command(const WebRequest &request)
{
    const std::optional<Session> session = sessionOf(request);
    if (!session)
        return error(401, "login");
    if (!tokens_.csrfMatches(*session, request.csrf))
        return error(403, "csrf");
    const std::optional<QJsonObject> body = bodyObject(request);
    if (!body)
        return error(400, "body");
    const CommandRow *row = commandRow(body->value(QStringLiteral("action")).toString().toLatin1());
    if (!row || (row->command == OutsideCommand::ArmHome && !armHomeOffered_)
        || (row->command == OutsideCommand::Trigger && !triggerOffered_))
        return error(400, "action");
    const QString what = QString::fromUtf8(row->words);
    const CodeGuard::Outcome outcome = guard_.check(users_, codeIn(*body));
    if (std::optional<Reply> refused = refusedCode(outcome, what, request.peer))
        return *refused;
    if (!row->fits(state_())) {
        emit logLine(QStringLiteral("%1 не нужна: %2 — %3")
                         .arg(what, QString::fromUtf8(row->notNeeded), way(outcome.holder)));
        return Reply::json(
            409, jsonBody({{"error", "not_needed"}, {"why", QString::fromUtf8(row->notNeeded)}}));
    }
    emit logLine(QStringLiteral("%1 — %2").arg(what, way(outcome.holder)));
    emit commandAccepted(row->command, outcome.holder);
    return Reply::json(202, jsonBody({{"result", "accepted"}, {"user", outcome.holder}}));
}

} // namespace kvelto::web
