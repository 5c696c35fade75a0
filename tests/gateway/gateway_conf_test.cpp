// Kvelto.conf's [gateway] over the build's values: what is taken, what is
// refused and told, and what --show-settings says of it.
#include "gateway/gateway_conf.h"

#include "support/qt_print.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using kvelto::GatewaySettings;
using kvelto::KveltoConf;
using kvelto::gateway::GatewayConf;
using kvelto::gateway::isBareHost;

namespace
{

// Stands for the values compiled in. caFile and both timeouts keep GatewaySettings' own defaults,
// so the 10 and 30 seconds and the "(none: the system's certificates)" expected below rest on
// those defaults.
GatewaySettings base()
{
    GatewaySettings settings;
    settings.scheme = u"http"_qs;
    settings.host = u"built.example"_qs;
    settings.sender = u"Kvelto"_qs;
    settings.registrationLink = u"https://built.example/join"_qs;
    return settings;
}

// Parses the text from memory over a fresh base(), so no test sees what another one read.
GatewayConf read(const QByteArray &text)
{
    return GatewayConf::read(KveltoConf::fromBytes(text), base());
}

// Compares field by field: a field added to GatewaySettings has to be added here too, or a change
// to it goes unnoticed by the tests that expect the build's values untouched.
bool same(const GatewaySettings &a, const GatewaySettings &b)
{
    return a.scheme == b.scheme && a.host == b.host && a.caFile == b.caFile && a.sender == b.sender
        && a.registrationLink == b.registrationLink && a.connectTimeoutMs == b.connectTimeoutMs
        && a.exchangeTimeoutMs == b.exchangeTimeoutMs;
}

TEST(GatewayConf, WithoutTheGroupTheBuildsValuesHold)
{
    const GatewayConf conf = read("[mqtt]\nhost = broker\n");
    EXPECT_TRUE(same(conf.settings, base()));
    EXPECT_TRUE(conf.fromFile.isEmpty());
    EXPECT_TRUE(conf.refused.isEmpty());
    // The whole list is compared, so order counts: the heading, then the requests line at index 1,
    // then one line per setting with its origin. Later tests pick lines by these positions.
    EXPECT_EQ(conf.inForce(),
        (QStringList{u"# SMS gateway in force (Kvelto.conf [gateway] over the build's values):"_qs,
            u"#   requests: http://built.example/sys/send.php and /sys/balance.php, the password in their query"_qs,
            u"#   host = built.example  (build)"_qs, u"#   scheme = http  (build)"_qs,
            u"#   ca_file = (none: the system's certificates)  (build)"_qs,
            u"#   sender = Kvelto  (build)"_qs, u"#   connect_timeout = 10  (build)"_qs,
            u"#   exchange_timeout = 30  (build)"_qs,
            u"#   registration_link = https://built.example/join  (build)"_qs}));
}

TEST(GatewayConf, EachKeyOfTheFileGoesOverTheBuildsValue)
{
    QTemporaryDir dir;
    const QByteArray ca = dir.filePath(u"ca.pem"_qs).toUtf8();
    // The file has to exist and open, because an unreadable ca_file adds an entry to refused; left
    // empty, it is still accepted.
    QFile file(QString::fromUtf8(ca));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const GatewayConf conf = read("[gateway]\nhost = sms.example.net:8443\nscheme = HTTPS\nca_file = " + ca
        + "\nsender = Дача\nconnect_timeout = 5\nexchange_timeout = 120\n"
          "registration_link = https://sms.example.net/signup?from=kvelto\n");
    EXPECT_TRUE(conf.refused.isEmpty()) << conf.refused.join(u'\n').toStdString();
    EXPECT_EQ(conf.settings.host, u"sms.example.net:8443"_qs);
    // The file says HTTPS and the setting holds https: the scheme is taken in any case and stored
    // in lower case.
    EXPECT_EQ(conf.settings.scheme, u"https"_qs);
    EXPECT_EQ(conf.settings.caFile, QString::fromUtf8(ca));
    EXPECT_EQ(conf.settings.sender, u"Дача"_qs);
    // The file gives seconds and the settings hold milliseconds, so 5 becomes 5000 and 120 becomes
    // 120000.
    EXPECT_EQ(conf.settings.connectTimeoutMs, 5000);
    EXPECT_EQ(conf.settings.exchangeTimeoutMs, 120000);
    EXPECT_EQ(conf.settings.registrationLink, u"https://sms.example.net/signup?from=kvelto"_qs);
    const QStringList lines = conf.inForce();
    EXPECT_EQ(lines.value(1),
        u"#   requests: https://sms.example.net:8443/sys/send.php and /sys/balance.php, the password in their query"_qs);
    // Skips the heading and the requests line, which carry no origin; every setting was given, so
    // none may still say (build).
    for (const QString &line : lines.mid(2))
        EXPECT_TRUE(line.endsWith(u"  (Kvelto.conf)"_qs)) << line.toStdString();
}

TEST(GatewayConf, AnEmptyHostIsNoGatewayAndSaysSo)
{
    // A key present with no value differs from a missing key: the empty host replaces
    // built.example and is not counted as refused.
    const GatewayConf conf = read("[gateway]\nhost =\n");
    EXPECT_TRUE(conf.refused.isEmpty());
    EXPECT_TRUE(conf.settings.host.isEmpty());
    EXPECT_EQ(conf.inForce().value(1),
        u"#   no gateway: no message or balance query goes out; set host in [gateway] of Kvelto.conf"_qs);
    EXPECT_TRUE(conf.inForce().contains(u"#   host = (none)  (Kvelto.conf)"_qs));
}

TEST(GatewayConf, AValueRefusedKeepsTheBuildsAndIsToldOnce)
{
    // Each case spoils one key, and told is the message after its common beginning: key, quoted
    // value, then the build's value used instead. Several sit just past a limit, such as port
    // 65536 or 61 seconds to connect.
    const struct {
        QByteArray line;
        QString told;
    } cases[] = {
        {"host = http://sms.example/",
            u"gateway/host: \"http://sms.example/\", используется built.example"_qs},
        {"host = sms example", u"gateway/host: \"sms example\", используется built.example"_qs},
        {"host = sms.example:0", u"gateway/host: \"sms.example:0\", используется built.example"_qs},
        {"host = sms.example:65536", u"gateway/host: \"sms.example:65536\", используется built.example"_qs},
        {"host = user@sms.example", u"gateway/host: \"user@sms.example\", используется built.example"_qs},
        {"scheme = ftp", u"gateway/scheme: \"ftp\", используется http"_qs},
        {"sender = ☃", u"gateway/sender: \"☃\", используется Kvelto"_qs},
        {"sender = " + QByteArray(65, 'x'),
            u"gateway/sender: \""_qs + QString(65, u'x') + u"\", используется Kvelto"_qs},
        {"connect_timeout = 0", u"gateway/connect_timeout: \"0\", используется 10"_qs},
        {"connect_timeout = 61", u"gateway/connect_timeout: \"61\", используется 10"_qs},
        {"exchange_timeout = 301", u"gateway/exchange_timeout: \"301\", используется 30"_qs},
        {"exchange_timeout = soon", u"gateway/exchange_timeout: \"soon\", используется 30"_qs},
        {"registration_link = file:///etc/passwd",
            u"gateway/registration_link: \"file:///etc/passwd\", используется https://built.example/join"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const GatewayConf conf = read("[gateway]\n" + c.line + "\n");
        EXPECT_TRUE(same(conf.settings, base()));
        EXPECT_TRUE(conf.fromFile.isEmpty());
        // Comparing the whole list proves a single complaint; inForce() then repeats the same text
        // behind "# ".
        EXPECT_EQ(conf.refused, QStringList{u"Kvelto.conf: неверное значение ключа "_qs + c.told});
        EXPECT_TRUE(conf.inForce().contains(u"# Kvelto.conf: неверное значение ключа "_qs + c.told));
    }
}

TEST(GatewayConf, ACaFileThatCannotBeReadIsToldAtOnceAndKept)
{
    const GatewayConf conf = read("[gateway]\nscheme = https\nca_file = /nonexistent/ca.pem\n");
    // Unlike the refused values above, the path stays in the settings although it is reported.
    EXPECT_EQ(conf.settings.caFile, u"/nonexistent/ca.pem"_qs);
    // ASSERT, not EXPECT, since the next check indexes refused[0] and must not run on an empty
    // list.
    ASSERT_EQ(conf.refused.size(), 1);
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(conf.refused[0].startsWith(
        u"Kvelto.conf: файл ключа gateway/ca_file (\"/nonexistent/ca.pem\") не прочитан: "_qs))
        << conf.refused[0].toStdString();
}

TEST(GatewayConf, AHostIsANameOrAnAddressWithAnOptionalPort)
{
    // Port 65535 is the highest that fits, and an IPv6 address counts only in brackets, with or
    // without a port after them.
    for (const char *good : {"sms.example.net", "sms-gw.example:8080", "192.0.2.7", "192.0.2.7:65535",
             "[2001:db8::1]", "[2001:db8::1]:443", "localhost", "a"})
        EXPECT_TRUE(isBareHost(QString::fromLatin1(good))) << good;
    // Without brackets the colons of 2001:db8::1 could not be told from the one before a port. A
    // colon with nothing after it, or nothing before it, is refused too.
    for (const char *bad : {"", "sms.example/", "http://sms.example", "sms.example:", "sms.example:http",
             ":80", "-sms.example", "sms.example.", "sms example", "sms.example?x", "a#b", "[2001:db8::1",
             "2001:db8::1", "user@host", "sms.example:123456"})
        EXPECT_FALSE(isBareHost(QString::fromLatin1(bad))) << bad;
}

} // namespace
