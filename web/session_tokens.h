#pragma once
// Logins as signed tokens: the cookie carries the user, its expiry and a
// random nonce, signed with the program's secret key and the user's code,
// so a login survives a restart of the program, ends when it expires, and
// ends at once when the user's code changes or the user is removed. A
// logout is remembered until the token would have expired anyway.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kvelto::web
{

struct Session {
    QString user;
    qint64 expiresAt = 0; // seconds since the epoch
    QByteArray nonce;
};

class SessionTokens
{
public:
    // Seconds since the epoch: logins outlive the program.
    using WallClock = std::function<qint64()>;
    // A user's code, or nothing when there is no such user.
    using CodeOf = std::function<std::optional<QByteArray>(const QString &user)>;

    SessionTokens(QByteArray key, std::chrono::hours lifetime, CodeOf codeOf, WallClock clock);

    QByteArray issue(const QString &user);
    std::optional<Session> verify(const QByteArray &token) const;
    // The token a page sends back with every request that changes something.
    QByteArray csrfToken(const Session &session) const;
    bool csrfMatches(const Session &session, const QByteArray &given) const;
    void revoke(const Session &session);
    // Neither expired nor logged out since it was verified.
    bool current(const Session &session) const;

private:
    QByteArray signature(const QByteArray &payload, const QByteArray &code) const;

    QByteArray key_;
    std::chrono::hours lifetime_;
    CodeOf codeOf_;
    WallClock clock_;
    QHash<QByteArray, qint64> revoked_; // nonce -> its token's expiry
};

} // namespace kvelto::web
