#pragma once
// A request as the panel's handlers see it: only what they look at, copied
// out of the HTTP server's own request.

#include <QByteArray>
#include <QHostAddress>

namespace kvelto::web
{

struct WebRequest {
    QByteArray method; // "GET", "POST", ...
    QByteArray path;
    QByteArray host;
    QByteArray origin;
    QByteArray cookie;
    QByteArray contentType;
    QByteArray csrf; // the X-CSRF-Token header
    QByteArray body;
    QHostAddress peer;
};

} // namespace kvelto::web
