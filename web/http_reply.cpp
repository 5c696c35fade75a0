#include "web/http_reply.h"

#include <QList>

namespace kvelto::web
{

Reply Reply::json(int status, const QByteArray &body)
{
    return Reply{status, "application/json; charset=utf-8", body, {}, false};
}

Reply Reply::text(int status, const QByteArray &body)
{
    return Reply{status, "text/plain; charset=utf-8", body, {}, false};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

const QList<QPair<QByteArray, QByteArray>> &protectiveHeaders()
{
    static const QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    };
    return headers;
}

QByteArray serialize(const Reply &reply)
{
    QByteArray out;
    out.reserve(reply.body.size() + 1024);
    out += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    const auto header
        = [&out](const QByteArray &name, const QByteArray &value) { out += name + ": " + value + "\r\n"; };
    for (const auto &[name, value] : protectiveHeaders())
        header(name, value);
    for (const auto &[name, value] : reply.headers)
        header(name, value);
    if (!reply.contentType.isEmpty())
        header("Content-Type", reply.contentType);
    header("Content-Length", QByteArray::number(reply.body.size()));
    header("Connection", reply.close ? "close" : "keep-alive");
    out += "\r\n";
    out += reply.body;
    return out;
}

QByteArray plainReply(int status, const QByteArray &reason)
{
    Reply reply = Reply::text(status, reason + '\n');
    reply.close = true;
    return serialize(reply);
}

HeadFacts headFacts(QByteArrayView head)
{
    HeadFacts facts;
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            // A length that is no number is taken as too large: refused.
            facts.contentLength = ok && length >= 0 ? qMax(facts.contentLength, length) : INT64_MAX;
        } else if (name == "transfer-encoding") {
            facts.chunked = facts.chunked || !value.isEmpty();
        }
    }
    return facts;
}

} // namespace kvelto::web
