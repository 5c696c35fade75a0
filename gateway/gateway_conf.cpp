/*
 * Lays the [gateway] keys of Kvelto.conf over the settings passed in as a base, and describes the
 * outcome as text. read() checks the keys one by one: an accepted value replaces the base and its
 * name goes into fromFile, while a refused one leaves the base and adds a line to refused.
 * inForce() uses those two lists to say where each value came from and what was wrong, so it is
 * meaningful only on a result of read().
 */
#include "gateway/gateway_conf.h"

#include "common/bounded_read.h"
#include "smssend/smssend.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace kvelto::gateway
{

namespace
{

constexpr qsizetype LongestSender = 64;
// The time-outs' bounds, in seconds.
constexpr int LongestConnect = TSMSSend::MaxConnectTimeoutMs / 1000;
// The division rounds down, so the longest time accepted in seconds, turned back into
// milliseconds, stays within the client's limit.
constexpr int LongestExchange = TSMSSend::MaxExchangeTimeoutMs / 1000;

QString key(const char *name)
{
    return QStringLiteral("gateway/") + QLatin1String(name);
}

bool isWebPage(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

QString shownOrNone(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("(none)") : value;
}

} // namespace

bool isBareHost(const QString &host)
{
    static const QRegularExpression form(QStringLiteral(
        "^(?:[A-Za-z0-9_](?:[A-Za-z0-9_.-]*[A-Za-z0-9_])?|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(host);
    if (!match.hasMatch())
        return false;
    const QString port = match.captured(1);
    return port.isEmpty() || (port.toInt() >= 1 && port.toInt() <= 65535);
}

GatewayConf GatewayConf::read(const KveltoConf &conf, const GatewaySettings &base)
{
    GatewayConf result;
    GatewaySettings &s = result.settings;
    s = base;
    ConfReader keys(conf);
    // A text key: taken when the check passes, refused (the base kept) when not.
    const auto text = [&](const char *name, QString &value, auto accepts) {
        // A key that is not given leaves the base value and stays out of fromFile; one given with
        // an empty value goes on to its check.
        if (!keys.has(key(name)))
            return;
        const QString given = keys.text(key(name), QString()).trimmed();
        if (!accepts(given)) {
            keys.refuse(key(name), given, value.isEmpty() ? QStringLiteral("\"\"") : value);
            return;
        }
        value = given;
        result.fromFile << QLatin1String(name);
    };
    // An empty host is accepted on purpose: it lets the file switch off a gateway that the base
    // sets.
    text("host", s.host, [](const QString &v) { return v.isEmpty() || isBareHost(v); });
    // Read into a copy and lowered afterwards, so "HTTPS" in the file and a base in capitals both
    // end as lower case.
    QString scheme = s.scheme;
    text("scheme", scheme, [](const QString &v) {
        return v.compare(u"http", Qt::CaseInsensitive) == 0 || v.compare(u"https", Qt::CaseInsensitive) == 0;
    });
    s.scheme = scheme.toLower();
    // Any path is taken here. One that cannot be read stays in force and is only reported further
    // down.
    text("ca_file", s.caFile, [](const QString &) { return true; });
    text("sender", s.sender, [](const QString &v) {
        return !v.isEmpty() && v.size() <= LongestSender && QueryValue(v).has_value();
    });
    text("registration_link", s.registrationLink,
        [](const QString &v) { return v.isEmpty() || isWebPage(v); });
    // Seconds in the file, milliseconds in the client.
    const auto seconds = [&](const char *name, int &ms, int longest) {
        if (!keys.has(key(name)))
            return;
        // integer() returns a usable number either way, so a refusal shows only as a new line in
        // problems(). Comparing the count before and after keeps a refused key out of fromFile. An
        // accepted 10 is stored as 10000.
        const qsizetype refusedBefore = keys.problems().size();
        ms = keys.integer(key(name), ms / 1000, 1, longest) * 1000;
        if (keys.problems().size() == refusedBefore)
            result.fromFile << QLatin1String(name);
    };
    seconds("connect_timeout", s.connectTimeoutMs, LongestConnect);
    seconds("exchange_timeout", s.exchangeTimeoutMs, LongestExchange);
    // Copied once all keys are read, and before the certificate file's own line is added, which
    // does not come from the reader.
    result.refused = keys.problems();

    // The file is read again at every exchange; told here once, so the
    // first failure need not be waited for.
    if (!s.caFile.isEmpty()) {
        const BoundedRead file = readBounded(QFile::encodeName(s.caFile).toStdString(), 1);
        if (!file.read())
            result.refused << QStringLiteral("%1: файл ключа %2 (\"%3\") не прочитан: %4")
                                  .arg(QLatin1String(CONF_FILE_NAME), key("ca_file"), s.caFile,
                                      QString::fromStdString(file.reason()));
    }
    return result;
}

QStringList GatewayConf::inForce() const
{
    const GatewaySettings &s = settings;
    // The name has to be spelled as read() recorded it, or a value from the file would be shown as
    // the build's.
    const auto line = [this](const char *name, const QString &value) {
        const QString from = fromFile.contains(QLatin1String(name)) ? QStringLiteral("Kvelto.conf")
                                                                    : QStringLiteral("build");
        return QStringLiteral("#   %1 = %2  (%3)").arg(QLatin1String(name), value, from);
    };
    QStringList lines{
        QStringLiteral("# SMS gateway in force (Kvelto.conf [gateway] over the build's values):")};
    if (s.host.isEmpty()) {
        lines << QStringLiteral("#   no gateway: no message or balance query goes out; set host in [gateway] "
                                "of Kvelto.conf");
    } else {
        lines << QStringLiteral("#   requests: %1://%2/sys/send.php and /sys/balance.php, the password in "
                                "their query")
                     .arg(s.scheme, s.host);
    }
    lines << line("host", shownOrNone(s.host)) << line("scheme", s.scheme)
          << line("ca_file",
                 s.caFile.isEmpty() ? QStringLiteral("(none: the system's certificates)") : s.caFile)
          << line("sender", s.sender) << line("connect_timeout", QString::number(s.connectTimeoutMs / 1000))
          << line("exchange_timeout", QString::number(s.exchangeTimeoutMs / 1000))
          << line("registration_link", shownOrNone(s.registrationLink));
    // The prefix makes the problems '#' lines like the rest of the list.
    for (const QString &problem : refused)
        lines << QStringLiteral("# ") + problem;
    return lines;
}

} // namespace kvelto::gateway
