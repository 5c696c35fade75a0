#pragma once
// The latest lines of the event log as the file holds them, for a page
// opened after a restart: read once, bounded, from the file's end.

#include <QString>
#include <QStringList>

namespace kvelto::web
{

// At most `count` complete lines, oldest first; none when the file cannot be read.
QStringList logTail(const QString &path, int count);

} // namespace kvelto::web
