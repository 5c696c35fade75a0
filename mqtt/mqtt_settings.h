#pragma once
// The broker connection and the Home Assistant side, as Kvelto.conf sets them
// in its [mqtt] group. The integration is off while mqtt/host is empty.

#include <QString>
#include <QStringList>

namespace kvelto
{
class KveltoConf;
}

namespace kvelto::mqtt
{

struct MqttSettings {
    QString host;
    int port = 1883;
    QString user;
    QString password;
    // TLS is on when a CA file is given; certificate and key only together.
    QString caFile;
    QString certFile;
    QString keyFile;
    QString clientId;
    QString topicPrefix = QStringLiteral("kvelto");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    // Where Home Assistant says "online" when it (re)starts; everything
    // retained is published again then. Off when empty.
    QString haStatusTopic = QStringLiteral("homeassistant/status");
    int qos = 1;
    int keepAlive = 30; // seconds; a silent broker is given up after one and a half
    int protocolVersion = 4; // the protocol level: 4 is MQTT 3.1.1, 5 is MQTT 5
    QString code;
    bool allowWithoutCode = false;
    // TRIGGER, a panic from outside, is taken (with a code as the others).
    bool allowTrigger = false;
    // The lamps' topics follow every flash (two messages a second at rest);
    // off, they are not published, and what the broker kept of them is cleared.
    bool lamps = true;
    // The values of Kvelto.conf refused while reading, one log line each.
    QStringList refused;

    bool enabled() const { return !host.isEmpty(); }
    bool tls() const { return !caFile.isEmpty(); }

    // Reads the [mqtt] keys; refused values are in refused, and a setting
    // that cannot work as a whole (a certificate without its key) is
    // returned by problemsOf() below.
    static MqttSettings fromConf(const KveltoConf &conf);
};

// What makes the settings unusable, one log line each; empty when they can work.
QStringList problemsOf(const MqttSettings &settings);

} // namespace kvelto::mqtt
