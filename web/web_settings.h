#pragma once
// The web panel as Kvelto.conf sets it in its [web] group. The panel is off
// while web/listen is empty; on an address other machines can reach it runs
// only with TLS, unless plain HTTP is allowed on purpose.

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kvelto
{
class KveltoConf;
}

namespace kvelto::web
{

// Fixed bounds, the same for every installation.
struct Limits {
    // Sockets open at once, TLS handshakes and live pages included.
    static constexpr int Connections = 150;
    // Pages kept up to date at once.
    static constexpr int LiveClients = 120;
    // A request's head and body together.
    static constexpr qsizetype RequestBytes = 16 * 1024;
    // A request must have come whole within this; a connection idle between
    // requests is closed after IdleTime.
    static constexpr std::chrono::seconds RequestTime{10};
    static constexpr std::chrono::seconds IdleTime{30};
    // A page that takes no more than this unsent is given up (it reconnects).
    static constexpr qint64 UnsentBytes = 256 * 1024;
};

struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
};

// "127.0.0.1:8080", "0.0.0.0:8443", "[::1]:8080", "localhost:8080";
// nothing for anything else.
std::optional<ListenAddress> parseListen(const QString &text);

struct WebSettings {
    QString listen;
    QString tlsCert;
    QString tlsKey;
    bool allowPlainHttp = false;
    // Further names the panel is reached by (a reverse proxy's, a DNS name);
    // requests naming any other host are refused.
    QStringList hostNames;
    int sessionHours = 12;
    // The page offers a panic button that raises the alarm (with a code).
    bool allowTrigger = false;
    // The values of Kvelto.conf refused while reading, one log line each.
    QStringList refused;

    bool enabled() const { return !listen.trimmed().isEmpty(); }
    bool tls() const { return !tlsCert.isEmpty() || !tlsKey.isEmpty(); }

    // Reads the [web] keys; refused values are in refused.
    static WebSettings fromConf(const KveltoConf &conf);
};

// What keeps the panel from starting, one log line each; empty when it can.
QStringList problemsOf(const WebSettings &settings);

} // namespace kvelto::web
