#include "common/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QList>

namespace kvelto
{

namespace
{

// The converter puts the control byte SUB (0x1A) for a character outside
// the code page. One byte stands for each code point, so they can be paired
// up; calls standIn for each such byte and false when there was one.
template <typename StandIn> bool markOutsiders(const QString &text, QByteArray &bytes, StandIn standIn)
{
    bool all = true;
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() != bytes.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == 0x1A && codePoints.at(i) != 0x1A) {
            standIn(bytes[i]);
            all = false;
        }
    }
    return all;
}

// Opening a converter looks the code page up by name, which costs more than
// converting a line. One is kept per thread and reset before each use, so it
// converts exactly as a new one would.
QByteArray encode(const QString &text)
{
    thread_local QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    encoder.resetState();
    return encoder.encode(text);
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
    QByteArray bytes = encode(text);
    // Shown as '?' instead, as the system's own conversion does. Without a
    // SUB byte there is nothing to pair up.
    if (bytes.contains('\x1A'))
        markOutsiders(text, bytes, [](char &byte) { byte = '?'; });
    return bytes;
}

std::optional<QByteArray> toCp1251Exactly(const QString &text)
{
    QByteArray bytes = encode(text);
    if (!markOutsiders(text, bytes, [](char &) {}))
        return std::nullopt;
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
