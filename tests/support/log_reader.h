#pragma once
// Reading back "Kvelto.log" the way a person would: Windows-1251 lines
// ending in CR LF.

#include "common/codepage.h"

#include <QFile>
#include <QStringList>

namespace kvelto::testing
{

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whole lines, stamps included.
inline QStringList logFileLines(const QString &path = QStringLiteral("Kvelto.log"))
{
    QStringList lines;
    const QByteArray bytes = fileBytes(path);
    for (const QByteArray &line : bytes.split('\n'))
        if (!line.isEmpty())
            lines << fromCp1251(line.endsWith('\r') ? line.chopped(1) : line);
    return lines;
}

// The texts after the 20-character stamp and " - ".
inline QStringList withoutStamps(const QStringList &lines)
{
    QStringList texts;
    for (const QString &line : lines)
        texts << line.mid(23);
    return texts;
}

} // namespace kvelto::testing
