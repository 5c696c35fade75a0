#pragma once
// Answers as the panel writes them, every one with the same protective
// headers: no caching, no framing, no script but the panel's own, nothing
// sniffed, no referrer.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace kvelto::web
{

struct Reply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // beyond the protective ones
    bool close = false; // the connection ends after it

    static Reply json(int status, const QByteArray &body);
    static Reply text(int status, const QByteArray &body);
};

QByteArray reasonPhrase(int status);
// The protective headers every answer carries.
const QList<QPair<QByteArray, QByteArray>> &protectiveHeaders();
// The whole answer as it goes on the wire.
QByteArray serialize(const Reply &reply);
// A short text answer that closes the connection, for what is refused
// before a request is read whole.
QByteArray plainReply(int status, const QByteArray &reason);

// What a request head says of its body.
struct HeadFacts {
    qint64 contentLength = -1; // none given
    bool chunked = false;
};
HeadFacts headFacts(QByteArrayView head);

} // namespace kvelto::web
