#pragma once
// Who may command the alarm from outside: names and their codes, as the
// [users] group of Kvelto.conf gives them ("Анна = 2468"). A code names its
// holder, so no two people share one.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kvelto
{
class KveltoConf;
}

namespace kvelto::access
{

// Codes shorter than this are refused in [users]: four digits is what a
// keypad asks, and letters are allowed for longer ones.
inline constexpr int ShortestCode = 4;

// Equal bytes, in a time that depends on the lengths only.
bool sameCode(const QByteArray &expected, const QByteArray &given);

class CodeBook
{
public:
    // The [users] group; each entry refused is one line in problems, naming
    // the user but never the code.
    static CodeBook fromConf(const KveltoConf &conf, QStringList &problems);

    // Adds a holder; false with the reason (one log line) when the code is
    // too short or already held. An empty name is a code of nobody in
    // particular (MQTT's own code).
    bool add(const QString &name, const QByteArray &code, QString *why = nullptr);

    // The holder of the code. Every code of the book is compared whatever
    // matched, so the time taken tells nothing of which one did.
    std::optional<QString> holder(const QByteArray &given) const;

    // The code a user holds, to sign what a login gives with; never shown.
    std::optional<QByteArray> codeOf(const QString &name) const;

    bool isEmpty() const { return entries_.isEmpty(); }
    // Some code holds a character other than a digit 0-9: a keypad cannot
    // type it.
    bool hasTextCode() const;
    // Some code of the book is written somewhere in the text, which then
    // must not be shown.
    bool writtenIn(const QByteArray &text) const;
    QStringList names() const;

private:
    struct Entry {
        QString name;
        QByteArray code;
    };
    QList<Entry> entries_;
};

} // namespace kvelto::access
