#pragma once
// A command from the broker's command topic: plain "ARM_AWAY" / "ARM_HOME" /
// "DISARM" / "TRIGGER", or
// JSON {"action": "...", "code": "..."} as Home Assistant sends it when the
// panel asks for a code. Pure functions.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kvelto::mqtt
{

struct RemoteCommand {
    enum class Action { ArmAway, ArmHome, Disarm, Trigger, Unknown };
    Action action = Action::Unknown;
    // Absent when the payload carries none (or an empty one).
    std::optional<QByteArray> code;
    // The command as it may be shown in the log: one line, short, never the code.
    QString shown;
};

RemoteCommand parseRemoteCommand(const QByteArray &payload);

} // namespace kvelto::mqtt
