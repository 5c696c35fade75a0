#pragma once
// The outbox as the program wires it: from Environment::attach.

#include "kvelto_conf.h"
#include "seams.h"

#include <QString>

class TForm1;

namespace kvelto
{
class DurableWriter;
}

namespace kvelto::outbox
{

// Puts the outbox, kept as Kvelto.outbox in folder, in place of the
// window's own queue. The writer must outlive the window.
void attachOutbox(
    TForm1 &form, const KveltoConf &conf, DurableWriter &writer, Clock &clock, const QString &folder);

} // namespace kvelto::outbox
