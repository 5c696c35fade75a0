#pragma once
// The program's single-byte text: window texts become Windows-1251 bytes on
// their way to the log files, the settings file and the gateway, and come back
// from them the same way. Every conversion in the program goes through here.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kvelto
{

QByteArray toCp1251(const QString &text);
// The same bytes, but only when every character has one in the code page:
// where a stand-in '?' would change what is meant (an account's password).
std::optional<QByteArray> toCp1251Exactly(const QString &text);
QString fromCp1251(const QByteArray &bytes);
QString fromCp1251(const char *bytes, qsizetype size);

} // namespace kvelto
