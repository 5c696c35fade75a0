#include "web/request_rules.h"

#include <algorithm>
#include <iterator>

#include <QUrl>

namespace kvelto::web
{

namespace
{

QByteArray hostText(const QHostAddress &address)
{
    QHostAddress plain = address;
    plain.setScopeId(QString()); // browsers never send a zone
    if (plain.protocol() == QAbstractSocket::IPv6Protocol) {
        bool isV4 = false;
        const quint32 v4 = plain.toIPv4Address(&isV4);
        if (isV4)
            return QHostAddress(v4).toString().toLatin1();
        return '[' + plain.toString().toLatin1() + ']';
    }
    return plain.toString().toLatin1();
}

} // namespace

HostRules::HostRules(const QHostAddress &listen, quint16 port, const QStringList &hostNames,
    const QList<QHostAddress> &machineAddresses, const QString &machineName)
    : port_(port)
{
    const QHostAddress anywhere[] = {QHostAddress(QHostAddress::AnyIPv4), QHostAddress(QHostAddress::AnyIPv6),
        QHostAddress(QHostAddress::Any)};
    const bool everywhere = std::find(std::begin(anywhere), std::end(anywhere), listen) != std::end(anywhere);
    if (everywhere) {
        for (const QHostAddress &address : machineAddresses)
            addAddress(address);
        if (!machineName.isEmpty()) {
            hosts_ << machineName.toLower().toUtf8() + ':' + QByteArray::number(port);
            hosts_ << machineName.toLower().toUtf8() + ".local:" + QByteArray::number(port);
        }
    } else {
        addAddress(listen);
    }
    if (everywhere || listen.isLoopback()) {
        addAddress(QHostAddress(QHostAddress::LocalHost));
        addAddress(QHostAddress(QHostAddress::LocalHostIPv6));
        hosts_ << "localhost:" + QByteArray::number(port);
    }
    for (const QString &name : hostNames) {
        const QByteArray given = name.trimmed().toLower().toUtf8();
        hosts_ << given;
        if (!given.contains(':') || given.endsWith(']'))
            hosts_ << given + ':' + QByteArray::number(port);
    }
}

void HostRules::addAddress(const QHostAddress &address)
{
    hosts_ << hostText(address) + ':' + QByteArray::number(port_);
}

bool HostRules::allows(const QByteArray &host) const
{
    return !host.isEmpty() && hosts_.contains(host.trimmed().toLower());
}

bool sameOrigin(const QByteArray &origin, const QByteArray &host)
{
    if (origin.isEmpty() || host.isEmpty() || origin == "null")
        return false;
    const QUrl url(QString::fromLatin1(origin), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || !url.path().isEmpty())
        return false;
    // The authority as a browser writes it in Host: the port only when it
    // is not the scheme's own.
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    QByteArray authority = url.host(QUrl::FullyEncoded).toLower().toLatin1();
    if (authority.contains(':'))
        authority = '[' + authority + ']';
    if (url.port() != -1 && url.port() != defaultPort)
        authority += ':' + QByteArray::number(url.port());
    QByteArray given = host.trimmed().toLower();
    if (given.endsWith(':' + QByteArray::number(defaultPort)))
        given.chop(QByteArray::number(defaultPort).size() + 1);
    return authority == given;
}

QByteArray cookieValue(const QByteArray &cookieHeader, const QByteArray &name)
{
    for (const QByteArray &part : cookieHeader.split(';')) {
        const QByteArray pair = part.trimmed();
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals) == name)
            return pair.mid(equals + 1);
    }
    return {};
}

} // namespace kvelto::web
