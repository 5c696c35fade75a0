#pragma once
// Kvelto.conf, the INI text file beside Kvelto.ini that holds the settings
// of everything the window does not set. Reading it never fails: a missing
// file gives every key its default, and an unreadable file or a bad value
// gives one line in problems() and the default in its place.

#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>

namespace kvelto
{

inline constexpr char CONF_FILE_NAME[] = "Kvelto.conf";
// A settings file is a few hundred bytes; a larger one is not read.
inline constexpr std::size_t LargestConfFile = 4 * 1024 * 1024;

// true/false, yes/no, on/off, 1/0, in any letter case; nothing for other words.
std::optional<bool> flagFromWord(const QString &word);

class KveltoConf
{
public:
    // Reads DIR/Kvelto.conf.
    static KveltoConf load(const QString &dir);
    // The file's bytes as they were read.
    static KveltoConf fromBytes(const QByteArray &bytes);

    // Keys are "group/name", as [group] name=value in the file.
    QString text(const QString &key, const QString &fallback) const;
    int integer(const QString &key, int fallback, int min, int max) const;
    // true/false, yes/no, on/off, 1/0, in any letter case.
    bool flag(const QString &key, bool fallback) const;
    // Whether the key is given at all (an empty value counts as given).
    bool has(const QString &key) const;
    // The names of the keys given in a group, as in the file.
    QStringList keys(const QString &group) const;
    // For a value of a form the readers above do not know, which its reader
    // refused: one line in problems(), naming the key and what is used.
    void refuse(const QString &key, const QString &value, const QString &used) const;

    // One event-log line per trouble met so far: the file could not be read,
    // or a key's value was refused (naming the key and the value used).
    QStringList problems() const { return *problems_; }
    QString path() const { return path_; }

private:
    KveltoConf() = default;
    void read(const QByteArray &bytes);

    QString path_;

public:
    struct InMemory;

private:
    std::shared_ptr<InMemory> file_; // empty: nothing could be read
    // Values are read on demand by const accessors; their refusals still count.
    std::shared_ptr<QStringList> problems_ = std::make_shared<QStringList>();
};

} // namespace kvelto
