#include "web/web_settings.h"

#include "conf/kvelto_conf.h"

namespace kvelto::web
{

std::optional<ListenAddress> parseListen(const QString &given)
{
    const QString text = given.trimmed();
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    QString host = text.left(colon);
    const bool bracketed = host.startsWith(u'[') && host.endsWith(u']');
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    QHostAddress address;
    if (!bracketed && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host) || bracketed != (address.protocol() == QAbstractSocket::IPv6Protocol))
        return std::nullopt;
    return ListenAddress{address, quint16(port)};
}

WebSettings WebSettings::fromConf(const KveltoConf &conf)
{
    ConfReader keys(conf);
    WebSettings s;
    s.listen = keys.text(QStringLiteral("web/listen"), QString()).trimmed();
    s.tlsCert = keys.text(QStringLiteral("web/tls_cert"), QString()).trimmed();
    s.tlsKey = keys.text(QStringLiteral("web/tls_key"), QString()).trimmed();
    s.allowPlainHttp = keys.flag(QStringLiteral("web/allow_plain_http"), false);
    s.allowTrigger = keys.flag(QStringLiteral("web/allow_trigger"), false);
    for (const QString &name : keys.text(QStringLiteral("web/host_names"), QString()).split(u','))
        if (!name.trimmed().isEmpty())
            s.hostNames << name.trimmed().toLower();
    s.sessionHours = keys.integer(QStringLiteral("web/session_hours"), s.sessionHours, 1, 24 * 30);
    s.refused = keys.problems();
    return s;
}

QStringList problemsOf(const WebSettings &s)
{
    QStringList problems;
    const std::optional<ListenAddress> listen = parseListen(s.listen);
    if (!listen) {
        problems << QStringLiteral("Веб-панель: неверный адрес web/listen = \"%1\" (нужно адрес:порт, "
                                   "например 127.0.0.1:8080)")
                        .arg(s.listen);
        return problems;
    }
    if (s.tlsCert.isEmpty() != s.tlsKey.isEmpty())
        problems << QStringLiteral("Веб-панель: web/tls_cert и web/tls_key задаются только вместе");
    else if (!s.tls() && !listen->address.isLoopback() && !s.allowPlainHttp)
        problems << QStringLiteral("Веб-панель: адрес %1 доступен из сети, а TLS не задан (web/tls_cert, "
                                   "web/tls_key); без шифрования коды и состояние видны в сети. Задайте "
                                   "сертификат, слушайте 127.0.0.1 за обратным прокси с HTTPS или "
                                   "разрешите явно: web/allow_plain_http = true")
                        .arg(s.listen);
    return problems;
}

} // namespace kvelto::web
