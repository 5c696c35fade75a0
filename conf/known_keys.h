#pragma once
// The groups and keys of Kvelto.conf that Kvelto reads, so that a key it
// does not know (mistyped, or of another version) is told, not silently
// left at its default.

#include "conf/kvelto_conf.h"

#include <QStringList>

namespace kvelto
{

// Every key as "group/name"; the [users] group takes any name.
const QStringList &knownConfKeys();

// One event-log line for each group, key or key outside a group that
// Kvelto does not read.
QStringList unknownConfKeys(const KveltoConf &conf);

} // namespace kvelto
