#include "web/small_file.h"

#include "common/bounded_read.h"

#include <QFile>

namespace kvelto::web
{

std::optional<QByteArray> readSmallFile(const QString &path, qint64 maxBytes, QString &why)
{
    const BoundedRead file = readBounded(QFile::encodeName(path).toStdString(), std::size_t(maxBytes));
    if (!file.read()) {
        why = QString::fromStdString(file.reason());
        return std::nullopt;
    }
    if (!file.whole) {
        why = QStringLiteral("больше %1 байт").arg(maxBytes);
        return std::nullopt;
    }
    return QByteArray::fromStdString(file.bytes);
}

} // namespace kvelto::web
