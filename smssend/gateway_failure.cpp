#include "smssend/gateway_failure.h"

namespace kvelto
{

namespace
{

QString withDetail(const QString &words, const QString &detail)
{
    return detail.isEmpty() ? words : words + QStringLiteral(" (") + detail + u')';
}

} // namespace

QString failureWords(const FailedExchange &f)
{
    const QString &host = f.host;
    switch (f.kind) {
    case GatewayFailure::None: return {};
    case GatewayFailure::NoGateway: return QStringLiteral("шлюз не задан");
    case GatewayFailure::Unformable:
        return QStringLiteral("в логине, пароле или имени отправителя есть знак вне кодовой страницы 1251, "
                              "запрос не составлен");
    case GatewayFailure::NameNotResolved: return QStringLiteral("имя %1 не найдено").arg(host);
    case GatewayFailure::ProxyNotResolved:
        return withDetail(QStringLiteral("имя прокси-сервера не найдено"), f.detail);
    case GatewayFailure::Refused: return QStringLiteral("соединение с %1 отклонено").arg(host);
    case GatewayFailure::Unreachable: return withDetail(QStringLiteral("%1 недоступен").arg(host), f.detail);
    case GatewayFailure::ConnectTimeout:
        return QStringLiteral("соединение с %1 не установлено за %2 с").arg(host).arg(f.seconds);
    case GatewayFailure::AnswerTimeout:
        return QStringLiteral("%1 не ответил за %2 с").arg(host).arg(f.seconds);
    case GatewayFailure::CertificateNotTrusted:
        return withDetail(QStringLiteral("сертификат %1 не признан").arg(host), f.detail);
    case GatewayFailure::CaFileUnreadable:
        return withDetail(QStringLiteral("файл сертификатов ca_file не прочитан"), f.detail);
    case GatewayFailure::TlsFailed:
        return withDetail(QStringLiteral("TLS-соединение с %1 не установлено").arg(host), f.detail);
    case GatewayFailure::ClosedWithoutAnswer:
        return QStringLiteral("%1 закрыл соединение без ответа").arg(host);
    case GatewayFailure::EmptyAnswer:
        return QStringLiteral("%1 ответил без текста (HTTP %2)").arg(host).arg(f.httpStatus);
    case GatewayFailure::ConnectionBroken:
        return withDetail(QStringLiteral("соединение с %1 прервано").arg(host), f.detail);
    case GatewayFailure::Other: break;
    }
    return withDetail(QStringLiteral("обмен с %1 не удался").arg(host), f.detail);
}

} // namespace kvelto
