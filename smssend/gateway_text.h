#pragma once
// The gateway's texts, both ways: the message and the account's values as
// the request carries them, and an answer as the window shows and logs it.
// Pure functions, kept apart from the client so that they can be fuzzed alone.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kvelto
{

// What stands in a log line for a password.
inline constexpr char PasswordMask[] = "*****";

// Of a gateway's answer, the window shows and logs at most this many
// characters, so that a page of any size costs no more than a short one.
inline constexpr qsizetype ShownAnswerChars = 2000;

// The message as the gateway takes it, from the text's code-page-1251 bytes:
// digits, Latin letters and '_' unchanged, space as '+', any other byte %XX.
QByteArray EncodeText(const QString &text);

// A login, password or sender as a query value: the gateway's query parser
// decodes it back to exactly the text's code-page-1251 bytes. The bytes that
// URL or query syntax would take as its own (controls, space, '"', '#', '%',
// '&', '+', '<', '>', '?', '\', '^', '`', '{', '|', '}' and every byte from
// 0x80) become %XX; every other byte goes as it stands, so a value that was
// fine as it was goes out unchanged. Nothing when a character has no byte
// in the code page.
std::optional<QByteArray> QueryValue(const QString &text);

// The answer with the password replaced by the mask "*****" wherever it
// comes back, as a gateway's error page may quote the request: as typed, in
// code page 1251 or in UTF-8, and as a query value escaped in upper or lower
// case hex, with a space as %20 or '+'. An occurrence is masked where it
// stands on its own; where it is only part of a longer word or number (the
// password 5 in a balance of 150.50) it is not the password coming back, and
// the answer is left as it came. When the answer was cut short, a beginning
// of the password at its very end is dropped too.
QByteArray MaskPassword(QByteArray answer, const QString &password, bool cut = false);

// An answer as the window shows and logs it: each password masked (see
// MaskPassword), decoded from code page 1251, no longer than ShownAnswerChars
// and ending in "… [ответ обрезан]" where it was cut (cut: the client kept
// only its beginning already).
QString ShownAnswer(QByteArray answer, bool cut, const QStringList &passwords);

} // namespace kvelto
