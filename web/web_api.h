#pragma once
// The panel's answers to requests: its page, logging in and out, and the
// commands, each behind the checks it needs. Knows nothing of sockets, so
// every rule can be tried with a request made by hand.

#include "access/code_book.h"
#include "access/code_guard.h"
#include "web/http_reply.h"
#include "web/outside_commands.h"
#include "web/request_rules.h"
#include "web/session_tokens.h"
#include "web/web_request.h"

#include <QObject>

#include <functional>

namespace kvelto::web
{

class WebApi final : public QObject
{
    Q_OBJECT

public:
    // The controller's state as last told, for whether a command fits it.
    using StateNow = std::function<quint8()>;

    WebApi(HostRules hosts, SessionTokens &tokens, const access::CodeBook &users, access::CodeGuard &guard,
        bool tls, StateNow state, QObject *parent = nullptr);

    Reply handle(const WebRequest &request);
    // Armed home is set: its command is taken; otherwise it is no command.
    void setArmHomeOffered(bool offered) { armHomeOffered_ = offered; }
    // The panic is allowed: its command is taken; otherwise it is no command.
    void setTriggerOffered(bool offered) { triggerOffered_ = offered; }

    // Why a page's live socket is refused before its handshake; nothing
    // when it may open: the path, the host, the origin and the login.
    std::optional<Reply> liveRefusal(const WebRequest &request) const;

    // The session a request's cookie carries, if any and still good.
    std::optional<Session> sessionOf(const WebRequest &request) const;
    bool hostAllowed(const QByteArray &host) const { return hosts_.allows(host); }
    QByteArray cookieName() const;

signals:
    // A command passed every check and fits the state as last told.
    void commandAccepted(kvelto::web::OutsideCommand command, const QString &user);
    // A line for the event log.
    void logLine(const QString &text);
    // The session's pages are to be closed (logged out).
    void sessionEnded(const QByteArray &nonce);

private:
    Reply page(const WebRequest &request) const;
    Reply login(const WebRequest &request);
    Reply sessionInfo(const WebRequest &request) const;
    Reply logout(const WebRequest &request);
    Reply command(const WebRequest &request);
    // Checks a code from outside; the refusal's answer when it fails.
    std::optional<Reply> refusedCode(
        const access::CodeGuard::Outcome &outcome, const QString &what, const QHostAddress &peer);
    QByteArray sessionCookie(const QByteArray &token, bool expire) const;

    HostRules hosts_;
    SessionTokens &tokens_;
    const access::CodeBook &users_;
    access::CodeGuard &guard_;
    bool tls_;
    StateNow state_;
    bool armHomeOffered_ = false;
    bool triggerOffered_ = false;
};

} // namespace kvelto::web
