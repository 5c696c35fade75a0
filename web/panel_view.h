#pragma once
// What the page shows of the alarm, as the controller last told it: the
// state with the window's words and colours, the inputs, the outputs, the
// balance, troubles and the outbox. Plain values, copied from the
// controller's thread to the panel's.

#include "core/rules.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace kvelto::web
{

struct PanelView {
    quint8 state = stDisarmed; // kvelto::TSecurityState
    QString stateWords;
    bool armedHome = false; // the arming under way or in force is home
    quint8 leftOut = 0; // bit i: input i+1 left out now
    quint8 homeBypass = 0; // armed home is offered when not 0
    bool triggerOffered = false; // the panic button
    QString countdown;
    std::array<quint8, 8> modes{imEntry, imEntry, imEntry, imEntry, imEntry, imEntry, imEntry, imEntry};
    quint8 lines = 0; // bit i: input i+1 reads open
    quint8 latches = 0; // bit i: input i+1 held
    bool siren = false;
    bool red = false;
    bool green = false;
    QString balance;
    bool portFailing = false;
    // Whether the gateway is in an outage as the trouble reports count one;
    // none before the first exchange has ended.
    std::optional<bool> gatewayDown;
    // Whether the broker is connected; none without MQTT.
    std::optional<bool> brokerConnected;
    int outboxWaiting = 0;
    QDateTime outboxOldest; // null while nothing waits

    bool operator==(const PanelView &) const = default;
};

// The view as the page reads it; ages are counted from `now`.
QJsonObject toJson(const PanelView &view, const QDateTime &now);

// The window's colour of the state indicator, as "#rrggbb".
QString stateColour(quint8 state);

} // namespace kvelto::web

Q_DECLARE_METATYPE(kvelto::web::PanelView)
