#pragma once
// The program's single-byte text: window texts become Windows-1251 bytes on
// their way to the log files, the settings file and the gateway, and come back
// from them the same way. Every conversion in the program goes through here.

#include <QByteArray>
#include <QString>

namespace kvelto
{

QByteArray toCp1251(const QString &text);
QString fromCp1251(const QByteArray &bytes);
QString fromCp1251(const char *bytes, qsizetype size);

} // namespace kvelto
