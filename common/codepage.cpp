#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QList>

namespace kvelto
{

namespace
{

// Opening a converter looks the code page up by name, which costs far more
// than converting a line. One is kept per thread and reset before each use,
// so it converts exactly as a new one would.
QStringEncoder &encoder()
{
    thread_local QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    encoder.resetState();
    return encoder;
}

QStringDecoder &decoder()
{
    thread_local QStringDecoder decoder("windows-1251");
    decoder.resetState();
    return decoder;
}

} // namespace

QByteArray toCp1251(const QString &text)
{
    QByteArray bytes = encoder().encode(text);
    // The converter puts the control byte SUB (0x1A) for a character outside
    // the code page; show it as '?' instead, as the system's own conversion
    // does. One byte stands for each code point, so they can be paired up.
    if (!bytes.contains('\x1A'))
        return bytes;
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
    return decoder().decode(bytes);
}

QString fromCp1251(const char *bytes, qsizetype size)
{
    return fromCp1251(QByteArray(bytes, size));
}

} // namespace kvelto
