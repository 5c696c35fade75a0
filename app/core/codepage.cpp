#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kvelto {

QByteArray toCp1251(const QString &text)
{
    // A character outside the code page becomes '?', as the system's own
    // conversion does; nothing is dropped silently.
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    return encoder.encode(text);
}

QString fromCp1251(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}

QString fromCp1251(const char *bytes, qsizetype size)
{
    return fromCp1251(QByteArray(bytes, size));
}

} // namespace kvelto
