#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QList>

namespace kvelto
{

QByteArray toCp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    QByteArray bytes = encoder.encode(text);
    // The converter puts the control byte SUB (0x1A) for a character outside
    // the code page; show it as '?' instead, as the system's own conversion
    // does. One byte stands for each code point, so they can be paired up.
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() == bytes.size()) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (bytes.at(i) == 0x1A && codePoints.at(i) != 0x1A)
                bytes[i] = '?';
    }
    return bytes;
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
