#pragma once
// The glue between the window's controller and the broker: the controller's
// seam signals feed the bridge, and the bridge's arm and disarm requests run
// what a click on the state indicator runs.

#include "alarm_bridge.h"

#include <QObject>

#include <memory>

class TForm1;

namespace kvelto
{
class KveltoConf;
}

namespace kvelto::mqtt
{

class FormLink : public QObject
{
    Q_OBJECT

public:
    FormLink(
        TForm1 &form, const MqttSettings &settings, access::CodeGuard &guard, const access::CodeBook &users);
    AlarmBridge &bridge() { return bridge_; }

private:
    TForm1 &form_;
    AlarmBridge bridge_;
};

// The link to the broker Kvelto.conf names, started; none when mqtt/host is
// empty or the settings cannot work (the event log says why).
std::unique_ptr<FormLink> linkToBroker(
    TForm1 &form, const KveltoConf &conf, access::CodeGuard &guard, const access::CodeBook &users);

} // namespace kvelto::mqtt
