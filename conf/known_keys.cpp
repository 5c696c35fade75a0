#include "conf/known_keys.h"

namespace kvelto
{

namespace
{

const QString UsersGroup = QStringLiteral("users");

QString fileName()
{
    return QString::fromLatin1(CONF_FILE_NAME);
}

} // namespace

const QStringList &knownConfKeys()
{
    static const QStringList keys{
        QStringLiteral("guard/restore_after_restart"),
        QStringLiteral("wiring_board/show"),
        QStringLiteral("inputs/always_settle_seconds"),
        QStringLiteral("arm_home/bypass"),
        QStringLiteral("arming/report_held_after"),
        QStringLiteral("gateway/host"),
        QStringLiteral("gateway/scheme"),
        QStringLiteral("gateway/ca_file"),
        QStringLiteral("gateway/sender"),
        QStringLiteral("gateway/connect_timeout"),
        QStringLiteral("gateway/exchange_timeout"),
        QStringLiteral("gateway/registration_link"),
        QStringLiteral("outbox/backoff_limit"),
        QStringLiteral("outbox/give_up_hours"),
        QStringLiteral("daily/time"),
        QStringLiteral("daily/phones"),
        QStringLiteral("trouble/gateway_down_minutes"),
        QStringLiteral("trouble/balance_below"),
        QStringLiteral("mqtt/host"),
        QStringLiteral("mqtt/port"),
        QStringLiteral("mqtt/user"),
        QStringLiteral("mqtt/password"),
        QStringLiteral("mqtt/tls_ca_file"),
        QStringLiteral("mqtt/tls_cert_file"),
        QStringLiteral("mqtt/tls_key_file"),
        QStringLiteral("mqtt/client_id"),
        QStringLiteral("mqtt/topic_prefix"),
        QStringLiteral("mqtt/discovery_prefix"),
        QStringLiteral("mqtt/ha_status_topic"),
        QStringLiteral("mqtt/qos"),
        QStringLiteral("mqtt/keepalive"),
        QStringLiteral("mqtt/protocol_version"),
        QStringLiteral("mqtt/code"),
        QStringLiteral("mqtt/allow_without_code"),
        QStringLiteral("mqtt/allow_trigger"),
        QStringLiteral("mqtt/lamps"),
        QStringLiteral("web/listen"),
        QStringLiteral("web/tls_cert"),
        QStringLiteral("web/tls_key"),
        QStringLiteral("web/allow_plain_http"),
        QStringLiteral("web/host_names"),
        QStringLiteral("web/session_hours"),
        QStringLiteral("web/allow_trigger"),
    };
    return keys;
}

QStringList unknownConfKeys(const KveltoConf &conf)
{
    QStringList groups;
    for (const QString &key : knownConfKeys())
        if (!groups.contains(key.section(u'/', 0, 0)))
            groups << key.section(u'/', 0, 0);
    QStringList lines;
    for (const QString &key : conf.keys(QString()))
        lines << QStringLiteral("%1: ключ %2 вне группы не читается").arg(fileName(), key);
    for (const QString &group : conf.groups()) {
        if (group == UsersGroup)
            continue;
        if (!groups.contains(group)) {
            lines
                << QStringLiteral("%1: неизвестная группа [%2], её ключи не читаются").arg(fileName(), group);
            continue;
        }
        for (const QString &key : conf.keys(group))
            if (!knownConfKeys().contains(group + u'/' + key))
                lines << QStringLiteral("%1: неизвестный ключ %2/%3 не читается").arg(fileName(), group, key);
    }
    return lines;
}

} // namespace kvelto
