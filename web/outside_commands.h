#pragma once
// The commands a page may give, one row each: what the page sends, the
// words of the log line, in which states it has something to do, and the
// panel's call that does it. A further arming mode is one more row; arming
// home and the panic are taken only where Kvelto.conf sets them.

#include "panel/alarm_panel.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

namespace kvelto::web
{

enum class OutsideCommand { ArmAway, ArmHome, Disarm, Trigger };

struct CommandRow {
    OutsideCommand command;
    const char *action; // as the page sends it
    const char *words; // "Команда постановки на охрану"
    bool (*fits)(quint8 state);
    const char *notNeeded; // why it has nothing to do
    // On the controller's thread, for the user whose code it was; false
    // when there was nothing to do.
    bool (*call)(AlarmPanel &panel, const QString &user);
};

const CommandRow *commandRow(const QByteArray &action);
const CommandRow &commandRow(OutsideCommand command);

} // namespace kvelto::web

Q_DECLARE_METATYPE(kvelto::web::OutsideCommand)
