#pragma once
// Home Assistant MQTT discovery: one alarm panel, a binary sensor per input
// and one for the siren, and the diagnostics (troubles, balance, outbox, the
// latest log line), all of one device. Pure functions.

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

// What the panel offers Home Assistant.
struct PanelOffer {
    CommandAccess access = CommandAccess::None;
    // Some code has a character other than a digit: Home Assistant then asks
    // for it in a text field rather than on a keypad.
    bool textCode = false;
    // Armed home is set ([arm_home] bypass): ARM_HOME is offered beside ARM_AWAY.
    bool armHome = false;
    // TRIGGER is taken ([mqtt] allow_trigger): offered as the panel's trigger.
    bool trigger = false;
};

struct DiscoveryIdentity {
    QString discoveryPrefix = QStringLiteral("homeassistant");
    // Home Assistant's node id and the root of every unique id.
    QString nodeId = QStringLiteral("kvelto");
    QString version;
    // Where a user reads about the program (an http or https address);
    // Home Assistant links to it. None when empty.
    QString supportUrl;
};

// The node id for a topic prefix: its letters, digits, '_' and '-', every
// other character as '_'.
QString nodeIdFor(const QString &topicPrefix);

// The entity id Home Assistant is asked to give an object of the device,
// "alarm_control_panel.kvelto_alarm": lower case, '-' as '_'.
QString defaultEntityId(const DiscoveryIdentity &id, const QString &platform, const QString &object);

// Home Assistant's device class for an input's mode; "" where none fits.
QString deviceClassFor(quint8 mode);

Message panelConfig(const DiscoveryIdentity &id, const Topics &topics, const PanelOffer &offer);
// Input 0..7; an empty retained payload (the sensor removed) for "Отключен".
Message inputConfig(const DiscoveryIdentity &id, const Topics &topics, int input, quint8 mode);
Message sirenConfig(const DiscoveryIdentity &id, const Topics &topics);
// The diagnostic entities: port, gateway and held-arming troubles, balance,
// outbox, log.
QList<Message> diagnosticConfigs(const DiscoveryIdentity &id, const Topics &topics);

// The panel, the eight inputs, the siren and the diagnostics.
QList<Message> discoveryMessages(const DiscoveryIdentity &id, const Topics &topics, const PanelOffer &offer,
    const std::array<quint8, 8> &modes);

} // namespace kvelto::mqtt
