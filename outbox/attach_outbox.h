#pragma once
// The outbox as the program wires it: from Environment::attach.

#include "common/clock.h"
#include "panel/alarm_panel.h"

#include "conf/kvelto_conf.h"

#include <QString>

namespace kvelto
{
class DurableWriter;
}

namespace kvelto::outbox
{

// Puts the outbox, kept as Kvelto.outbox in folder, in place of the
// panel's own queue. The writer must outlive the panel.
void attachOutbox(
    AlarmPanel &panel, const KveltoConf &conf, DurableWriter &writer, Clock &clock, const QString &folder);

} // namespace kvelto::outbox
