#pragma once
// Whether a request may be served: the host it names (a page of another
// site that resolves its name to this machine names its own host), where a
// state-changing request comes from, and the session cookie it carries.

#include <QByteArray>
#include <QHostAddress>
#include <QSet>
#include <QStringList>

namespace kvelto::web
{

class HostRules
{
public:
    // The names the panel answers to on this port: the listening address,
    // loopback names when it listens there, every address of the machine
    // and its name when it listens on all, and the names given. A name given
    // without a port also answers without one (behind a reverse proxy).
    HostRules(const QHostAddress &listen, quint16 port, const QStringList &hostNames,
        const QList<QHostAddress> &machineAddresses, const QString &machineName);

    bool allows(const QByteArray &host) const;

private:
    void addAddress(const QHostAddress &address);
    QSet<QByteArray> hosts_;
    quint16 port_;
};

// The Origin header names the same host (and port) as the Host header.
bool sameOrigin(const QByteArray &origin, const QByteArray &host);

// The value of one cookie in a Cookie header; empty when it is not there.
QByteArray cookieValue(const QByteArray &cookieHeader, const QByteArray &name);

} // namespace kvelto::web
