#pragma once
// Kvelto.conf, the INI text file beside Kvelto.ini that holds the settings
// of everything the window does not set. Reading it never fails: a missing
// file gives every key its default, an unreadable file one line in the
// conf's problems(), and a bad value one line in the problems of the reader
// that refused it (ConfReader) and the default in its place.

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
    // Whether the key is given at all (an empty value counts as given).
    bool has(const QString &key) const;
    // The names of the keys given in a group, as in the file; of the
    // keys before any group for an empty one.
    QStringList keys(const QString &group) const;
    // The names of the groups in the file.
    QStringList groups() const;

    // One event-log line per trouble of the file itself, met as it was
    // read: it could not be read or parsed, or others may read it.
    QStringList problems() const { return problems_; }
    QString path() const { return path_; }

private:
    KveltoConf() = default;
    void read(const QByteArray &bytes);

    QString path_;

public:
    struct InMemory;

private:
    std::shared_ptr<InMemory> file_; // empty: nothing could be read
    QStringList problems_;
};

// One reader of keys: their values as numbers and flags, and one event-log
// line for each value it refused, naming the key and what is used instead.
// A settings reader keeps its own and returns the lines with its settings.
class ConfReader
{
public:
    explicit ConfReader(const KveltoConf &conf)
        : conf_(conf)
    {
    }

    QString text(const QString &key, const QString &fallback) const { return conf_.text(key, fallback); }
    bool has(const QString &key) const { return conf_.has(key); }
    int integer(const QString &key, int fallback, int min, int max);
    // true/false, yes/no, on/off, 1/0, in any letter case.
    bool flag(const QString &key, bool fallback);
    // For a value of a form the readers above do not know, which the
    // caller refused: one line, naming the key and what is used (a secret's
    // value is not shown). A key refused again is still one line.
    void refuse(const QString &key, const QString &value, const QString &used);

    const QStringList &problems() const { return problems_; }

private:
    const KveltoConf &conf_;
    QStringList problems_;
};

} // namespace kvelto
