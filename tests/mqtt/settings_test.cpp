// The [mqtt] keys of Kvelto.conf: defaults, values, refusals.
#include "conf/kvelto_conf.h"
#include "mqtt/mqtt_settings.h"
#include "support/conf_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto;
using namespace kvelto::mqtt;

namespace
{

MqttSettings settingsFrom(const QTemporaryDir &dir, const char *text, QStringList *problems = nullptr)
{
    if (text) {
        EXPECT_TRUE(kvelto::test::writeKveltoConf(dir.path(), text));
    }
    const KveltoConf conf = KveltoConf::load(dir.path());
    MqttSettings settings = MqttSettings::fromConf(conf);
    if (problems)
        *problems = conf.problems() + settings.refused;
    return settings;
}

} // namespace

TEST(MqttSettings, NoFileMeansOffWithTheDocumentedDefaults)
{
    QTemporaryDir dir;
    const MqttSettings s = settingsFrom(dir, nullptr);
    EXPECT_FALSE(s.enabled());
    EXPECT_EQ(s.port, 1883);
    EXPECT_EQ(s.topicPrefix, QStringLiteral("kvelto"));
    EXPECT_EQ(s.discoveryPrefix, QStringLiteral("homeassistant"));
    EXPECT_EQ(s.haStatusTopic, QStringLiteral("homeassistant/status"));
    EXPECT_EQ(s.qos, 1);
    EXPECT_EQ(s.keepAlive, 30);
    EXPECT_EQ(s.protocolVersion, 4);
    EXPECT_TRUE(s.clientId.startsWith(QStringLiteral("kvelto-")));
    EXPECT_LE(s.clientId.size(), 23);
    EXPECT_TRUE(s.code.isEmpty());
    EXPECT_FALSE(s.allowWithoutCode);
    EXPECT_FALSE(s.allowTrigger);
    EXPECT_TRUE(s.lamps);
    EXPECT_FALSE(s.tls());
    EXPECT_TRUE(problemsOf(s).isEmpty());
}

TEST(MqttSettings, EveryKeyRead)
{
    QTemporaryDir dir;
    const MqttSettings s = settingsFrom(dir,
        "[mqtt]\n"
        "host = broker.lan\n"
        "port = 1884\n"
        "user = kvelto\n"
        "password = s3cret\n"
        "tls_ca_file = /etc/ssl/ca.crt\n"
        "tls_cert_file = /etc/ssl/kvelto.crt\n"
        "tls_key_file = /etc/ssl/kvelto.key\n"
        "client_id = dacha\n"
        "topic_prefix = dacha/alarm\n"
        "discovery_prefix = ha\n"
        "ha_status_topic = ha/birth\n"
        "qos = 2\n"
        "keepalive = 10\n"
        "protocol_version = 5\n"
        "code = 2468\n"
        "allow_without_code = yes\n"
        "allow_trigger = on\n"
        "lamps = off\n");
    EXPECT_TRUE(s.enabled());
    EXPECT_EQ(s.host, QStringLiteral("broker.lan"));
    EXPECT_EQ(s.port, 1884);
    EXPECT_EQ(s.user, QStringLiteral("kvelto"));
    EXPECT_EQ(s.password, QStringLiteral("s3cret"));
    EXPECT_TRUE(s.tls());
    EXPECT_EQ(s.certFile, QStringLiteral("/etc/ssl/kvelto.crt"));
    EXPECT_EQ(s.keyFile, QStringLiteral("/etc/ssl/kvelto.key"));
    EXPECT_EQ(s.clientId, QStringLiteral("dacha"));
    EXPECT_EQ(s.topicPrefix, QStringLiteral("dacha/alarm"));
    EXPECT_EQ(s.discoveryPrefix, QStringLiteral("ha"));
    EXPECT_EQ(s.haStatusTopic, QStringLiteral("ha/birth"));
    EXPECT_EQ(s.qos, 2);
    EXPECT_EQ(s.keepAlive, 10);
    EXPECT_EQ(s.protocolVersion, 5);
    EXPECT_EQ(s.code, QStringLiteral("2468"));
    EXPECT_TRUE(s.allowWithoutCode);
    EXPECT_TRUE(s.allowTrigger);
    EXPECT_FALSE(s.lamps);
    EXPECT_TRUE(problemsOf(s).isEmpty());
}

// Home Assistant's status topic follows its discovery prefix unless given;
// given empty, nothing is listened to.
TEST(MqttSettings, HomeAssistantsStatusTopic)
{
    const std::pair<const char *, const char *> cases[] = {
        {"[mqtt]\nhost=b\ndiscovery_prefix=ha\n", "ha/status"},
        {"[mqtt]\nhost=b\nha_status_topic=\n", ""},
        {"[mqtt]\nhost=b\nha_status_topic = hass/status \n", "hass/status"},
    };
    for (const auto &[text, topic] : cases) {
        QTemporaryDir dir;
        const MqttSettings s = settingsFrom(dir, text);
        EXPECT_EQ(s.haStatusTopic, QString::fromLatin1(topic)) << text;
        EXPECT_TRUE(problemsOf(s).isEmpty()) << text;
    }
}

TEST(MqttSettings, TlsWithoutAPortUsesTheTlsPort)
{
    QTemporaryDir dir;
    EXPECT_EQ(settingsFrom(dir, "[mqtt]\nhost=b\ntls_ca_file=/ca.crt\n").port, 8883);
}

TEST(MqttSettings, OutOfRangeNumbersFallBackAndAreReported)
{
    const struct {
        const char *line;
        const char *key;
        int MqttSettings::*field;
        int used;
    } cases[] = {
        {"qos = 3", "mqtt/qos", &MqttSettings::qos, 1},
        {"port = 0", "mqtt/port", &MqttSettings::port, 1883},
        {"keepalive = 2", "mqtt/keepalive", &MqttSettings::keepAlive, 30},
        {"protocol_version = 3", "mqtt/protocol_version", &MqttSettings::protocolVersion, 4},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        QStringList problems;
        const QByteArray text = QByteArray("[mqtt]\nhost = b\n") + c.line + "\n";
        const MqttSettings s = settingsFrom(dir, text.constData(), &problems);
        EXPECT_EQ(s.*c.field, c.used) << c.line;
        ASSERT_EQ(problems.size(), 1) << c.line;
        EXPECT_TRUE(problems.first().contains(QString::fromLatin1(c.key))) << problems.first().toStdString();
    }
}

TEST(MqttSettings, CombinationsThatCannotWork)
{
    const struct {
        const char *text;
        const char *problem; // nullptr: none
    } cases[] = {
        {"[mqtt]\nhost=b\ntopic_prefix=a/+/b\n", "mqtt/topic_prefix"},
        {"[mqtt]\nhost=b\ntopic_prefix=kvelto/\n", "mqtt/topic_prefix"},
        {"[mqtt]\nhost=b\ndiscovery_prefix=#\n", "mqtt/discovery_prefix"},
        {"[mqtt]\nhost=b\nha_status_topic=homeassistant/#\n", "mqtt/ha_status_topic"},
        {"[mqtt]\nhost=b\ntls_ca_file=/ca\ntls_cert_file=/c\n", "mqtt/tls_key_file"},
        {"[mqtt]\nhost=b\ntls_cert_file=/c\ntls_key_file=/k\n", "mqtt/tls_ca_file"},
        {"[mqtt]\nhost=b\ntls_ca_file=/ca\ntls_cert_file=/c\ntls_key_file=/k\n", nullptr},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QStringList problems = problemsOf(settingsFrom(dir, c.text));
        if (!c.problem) {
            EXPECT_TRUE(problems.isEmpty()) << c.text;
            continue;
        }
        ASSERT_EQ(problems.size(), 1) << c.text;
        EXPECT_TRUE(problems.first().contains(QString::fromLatin1(c.problem)))
            << problems.first().toStdString();
    }
}
