#include "web/session_tokens.h"

#include "access/code_book.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace kvelto::web
{

namespace
{

constexpr auto Base64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr char Version[] = "k1";

} // namespace

SessionTokens::SessionTokens(QByteArray key, std::chrono::hours lifetime, CodeOf codeOf, WallClock clock)
    : key_(std::move(key))
    , lifetime_(lifetime)
    , codeOf_(std::move(codeOf))
    , clock_(std::move(clock))
{
}

QByteArray SessionTokens::signature(const QByteArray &payload, const QByteArray &code) const
{
    // The code enters only as its hash, so the key alone signs nothing.
    const QByteArray codeHash = QCryptographicHash::hash(code, QCryptographicHash::Sha256);
    return QMessageAuthenticationCode::hash(payload + '\n' + codeHash, key_, QCryptographicHash::Sha256)
        .toBase64(Base64);
}

QByteArray SessionTokens::issue(const QString &user)
{
    const std::optional<QByteArray> code = codeOf_(user);
    if (!code)
        return {};
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(nonce.data()), nonce.size() / 4);
    const qint64 expiresAt = clock_() + std::chrono::seconds(lifetime_).count();
    const QByteArray payload = QByteArray(Version) + '.' + user.toUtf8().toBase64(Base64) + '.'
        + QByteArray::number(expiresAt) + '.' + nonce.toBase64(Base64);
    return payload + '.' + signature(payload, *code);
}

std::optional<Session> SessionTokens::verify(const QByteArray &token) const
{
    if (token.size() > 1024)
        return std::nullopt;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 5 || parts[0] != Version)
        return std::nullopt;
    const auto user = QByteArray::fromBase64Encoding(parts[1], Base64);
    const auto nonce = QByteArray::fromBase64Encoding(parts[3], Base64);
    bool ok = false;
    const qint64 expiresAt = parts[2].toLongLong(&ok);
    if (!user || !nonce || !ok)
        return std::nullopt;
    Session session{QString::fromUtf8(*user), expiresAt, *nonce};
    const std::optional<QByteArray> code = codeOf_(session.user);
    if (!code)
        return std::nullopt;
    const QByteArray payload = token.left(token.lastIndexOf('.'));
    if (!access::sameCode(signature(payload, *code), parts[4]))
        return std::nullopt;
    if (!current(session))
        return std::nullopt;
    return session;
}

QByteArray SessionTokens::csrfToken(const Session &session) const
{
    return QMessageAuthenticationCode::hash("csrf\n" + session.nonce, key_, QCryptographicHash::Sha256)
        .toBase64(Base64);
}

bool SessionTokens::csrfMatches(const Session &session, const QByteArray &given) const
{
    return access::sameCode(csrfToken(session), given);
}

bool SessionTokens::current(const Session &session) const
{
    return session.expiresAt > clock_() && !revoked_.contains(session.nonce);
}

void SessionTokens::revoke(const Session &session)
{
    const qint64 now = clock_();
    revoked_.removeIf([now](const auto &entry) { return entry.value() <= now; });
    revoked_.insert(session.nonce, session.expiresAt);
}

} // namespace kvelto::web
