#pragma once
// Appending one line to a text file that is opened and closed again for every
// line, so each line is complete on disk when the call returns.

#include <QByteArray>
#include <QString>

namespace kvelto
{

// Appends bytes + CR LF to the file, creating it when missing (owner only:
// the log names telephone numbers). A line is
// written whole or not at all: a short write (disk full) is cut back off.
// On failure returns false and the operating system's reason in *reason.
bool appendLine(const QString &path, const QByteArray &bytes, QString *reason);

} // namespace kvelto
