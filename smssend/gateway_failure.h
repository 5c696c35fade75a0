#pragma once
// Why an exchange with the gateway gave no answer, in words for the event
// log. The client tells it beside OnError; the window's line
// "Ошибка в режиме N" stays as it is.

#include <QString>

namespace kvelto
{

enum class GatewayFailure : quint8 {
    None,
    NoGateway, // no host is set
    Unformable, // the login, password or sender has a character outside code page 1251
    NameNotResolved,
    ProxyNotResolved,
    Refused,
    Unreachable,
    ConnectTimeout,
    AnswerTimeout,
    CertificateNotTrusted,
    CaFileUnreadable,
    TlsFailed,
    ClosedWithoutAnswer,
    EmptyAnswer,
    ConnectionBroken,
    Other,
};

struct FailedExchange {
    GatewayFailure kind = GatewayFailure::None;
    QString host; // host[:port] as the request named it
    int seconds = 0; // of the time-out that ran out
    long httpStatus = 0; // of an answer without a body
    QString detail; // the HTTP library's own words, password masked
};

// "имя gw.example не найдено", "соединение с gw.example:81 отклонено", …
QString failureWords(const FailedExchange &failure);

} // namespace kvelto
