#pragma once
// Lets GoogleTest show QString and QByteArray values readably in failures.
#include <QByteArray>
#include <QString>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << "hex:" << b.toHex(' ').toStdString();
}
