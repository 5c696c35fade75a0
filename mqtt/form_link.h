#pragma once
// The glue between the alarm panel and the broker: the panel's snapshot and
// log lines feed the bridge, and the bridge's arm and disarm requests run
// what a click on the state indicator runs.

#include "panel/alarm_panel.h"

#include "mqtt/alarm_bridge.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kvelto
{
class KveltoConf;
}

namespace kvelto::mqtt
{

// What the broker is told of a panel's snapshot; the troubles are the
// link's own, heard from the panel's signals.
AlarmSnapshot alarmSnapshotOf(const PanelSnapshot &panel);

class FormLink : public QObject
{
    Q_OBJECT

public:
    FormLink(AlarmPanel &panel, const MqttSettings &settings, access::CodeGuard &guard,
        const access::CodeBook &users);
    AlarmBridge &bridge() { return bridge_; }
    // An arming held by open loops has been reported (and is not yet over).
    void setArmingHeld(bool held);
    // The gateway is in an outage as the trouble reports count one (none:
    // not known yet).
    void setGatewayTrouble(std::optional<bool> down);

private:
    // Tells the bridge the panel's latest snapshot with the troubles as now.
    void tell();

    AlarmBridge bridge_;
    AlarmSnapshot now_;
};

// The link to the broker Kvelto.conf names, started; none when mqtt/host is
// empty or the settings cannot work (the event log says why).
std::unique_ptr<FormLink> linkToBroker(
    AlarmPanel &panel, const KveltoConf &conf, access::CodeGuard &guard, const access::CodeBook &users);

} // namespace kvelto::mqtt
