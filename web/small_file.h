#pragma once
// A file the program reads whole that may be anything a user can name (a
// FIFO, a device, a huge file): read only when it is a regular file of at
// most maxBytes, without waiting on it (common/bounded_read.h).

#include <QByteArray>
#include <QString>

#include <optional>

namespace kvelto::web
{

// The content, or nothing with the reason in words.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 maxBytes, QString &why);

} // namespace kvelto::web
