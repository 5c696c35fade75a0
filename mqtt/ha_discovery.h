#pragma once
// Home Assistant MQTT discovery: one alarm panel, a binary sensor per input
// and one for the siren, all of one device. Pure functions.

#include "mqtt/ha_mapping.h"

#include <array>

namespace kvelto::mqtt
{

// Whom the panel offers arming and disarming, and how.
enum class CommandAccess {
    None, // no code set and commands without one not allowed: the panel only shows
    WithoutCode, // plain ARM_AWAY / DISARM
    RemoteCode, // the user types the code; it travels as JSON and Kvelto checks it
};

struct DiscoveryIdentity {
    QString discoveryPrefix = QStringLiteral("homeassistant");
    // Home Assistant's node id and the root of every unique id.
    QString nodeId = QStringLiteral("kvelto");
    QString version;
};

// The node id for a topic prefix: its letters, digits, '_' and '-', every
// other character as '_'.
QString nodeIdFor(const QString &topicPrefix);

// Home Assistant's device class for an input's mode; "" where none fits.
QString deviceClassFor(quint8 mode);

Message panelConfig(const DiscoveryIdentity &id, const Topics &topics, CommandAccess access);
// Input 0..7; an empty retained payload (the sensor removed) for "Отключен".
Message inputConfig(const DiscoveryIdentity &id, const Topics &topics, int input, quint8 mode);
Message sirenConfig(const DiscoveryIdentity &id, const Topics &topics);

// The panel, the eight inputs and the siren.
QList<Message> discoveryMessages(const DiscoveryIdentity &id, const Topics &topics, CommandAccess access,
    const std::array<quint8, 8> &modes);

} // namespace kvelto::mqtt
