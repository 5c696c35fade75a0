#include "service/settings_command.h"

#include "common/atomic_file.h"
#include "common/bounded_read.h"
#include "service/folder_lock.h"
#include "service/settings_fields.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvelto::service
{

namespace
{

const QString FileName = QString::fromLatin1(SETTINGS_FILE_NAME);

QString fullPath()
{
    return QDir::current().absoluteFilePath(FileName);
}

void print(std::FILE *to, const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), to);
}

void complain(const QString &line)
{
    print(stderr, QStringLiteral("kvelto: ") + line);
}

QString userName(uid_t uid)
{
    const passwd *user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

struct Loaded {
    QByteArray bytes; // the whole file; empty when missing
    bool missing = false;
    QString problem; // why it cannot be used
};

// The record and whatever a file of a few bytes more may hold behind it; a
// larger file is no settings file.
constexpr std::size_t LargestSettingsFile = 64 * 1024;

Loaded load()
{
    Loaded loaded;
    const BoundedRead file = readBounded(QFile::encodeName(FileName).toStdString(), LargestSettingsFile);
    if (file.status == BoundedRead::Status::Missing) {
        loaded.missing = true;
        return loaded;
    }
    if (!file.read()) {
        loaded.problem
            = QStringLiteral("cannot read %1: %2").arg(fullPath(), QString::fromStdString(file.reason()));
        return loaded;
    }
    if (!file.whole) {
        loaded.problem = QStringLiteral("%1 is larger than %2 bytes: not a settings file")
                             .arg(fullPath())
                             .arg(LargestSettingsFile);
        return loaded;
    }
    loaded.bytes = QByteArray::fromStdString(file.bytes);
    if (loaded.bytes.size() < qsizetype(SETTINGS_RECORD_SIZE))
        loaded.problem = QStringLiteral("%1 holds %2 bytes, not a whole record of %3; the program starts "
                                        "with the design values")
                             .arg(fullPath())
                             .arg(loaded.bytes.size())
                             .arg(SETTINGS_RECORD_SIZE);
    return loaded;
}

TSettingsBytes recordOf(const QByteArray &bytes)
{
    TSettingsBytes record{};
    std::memcpy(record.data(), bytes.constData(), record.size());
    return record;
}

// The program runs as the owner of its files; a file replaced by anyone else
// would become theirs, and unreadable to the program (mode 0600).
QString ownerProblem(const Loaded &loaded)
{
    struct stat st = {};
    const QByteArray path = QFile::encodeName(loaded.missing ? QStringLiteral(".") : FileName);
    if (::stat(path.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (st.st_uid != ::geteuid())
        return QStringLiteral(
            "%1 belongs to user %2; run this as that user (sudo -u %2 kvelto --dir %3 --set …)")
            .arg(loaded.missing ? QDir::currentPath() : fullPath(), userName(st.st_uid), QDir::currentPath());
    // The window never replaces a file its owner made read-only.
    if (!loaded.missing && (st.st_mode & S_IWUSR) == 0)
        return QStringLiteral("%1 is read-only; make it writable first (chmod 600)").arg(fullPath());
    return {};
}

} // namespace

int showSettings()
{
    const Loaded loaded = load();
    if (!loaded.problem.isEmpty()) {
        complain(loaded.problem);
        return 1;
    }
    if (loaded.missing) {
        print(stdout,
            QStringLiteral("# no %1 in %2: the program starts with these design values")
                .arg(FileName, QDir::currentPath()));
    } else {
        print(stdout, QStringLiteral("# ") + fullPath());
    }
    const TSettingsBytes record = loaded.missing ? designBytes() : recordOf(loaded.bytes);
    for (const QString &line : showFields(record))
        print(stdout, line);
    return 0;
}

int setSettings(const std::vector<std::string> &assignments)
{
    const FolderLock lock(".", FolderLock::Kind::Settings);
    if (!lock.ok()) {
        complain(lock.busy() ? QStringLiteral("Kvelto is running in %1; stop it first (it writes its own "
                                              "settings back when it ends), then change them")
                                   .arg(QDir::currentPath())
                             : QStringLiteral("cannot lock %1: %2")
                                   .arg(QDir::currentPath(), QString::fromLocal8Bit(lock.reason().c_str())));
        return 1;
    }
    const Loaded loaded = load();
    if (!loaded.problem.isEmpty()) {
        complain(loaded.problem);
        return 1;
    }
    if (const QString problem = ownerProblem(loaded); !problem.isEmpty()) {
        complain(problem);
        return 1;
    }

    TSettingsBytes record = loaded.missing ? designBytes() : recordOf(loaded.bytes);
    bool refused = false;
    for (const std::string &assignment : assignments) {
        const QString text = QString::fromLocal8Bit(assignment.c_str());
        const qsizetype equals = text.indexOf(u'=');
        const QString name = text.left(equals);
        const QString value = text.mid(equals + 1);
        const QString refusal = setField(record, name, value);
        if (refusal.isEmpty())
            continue;
        refused = true;
        // The password stays off the screen even when refused.
        const QString shown = name == QStringLiteral("Password") ? QString(value.size(), u'*') : value;
        complain(QStringLiteral("%1=\"%2\" refused: %3").arg(name, shown, refusal));
    }
    if (refused) {
        complain(QStringLiteral("nothing written; %1 is as it was").arg(fullPath()));
        return 2;
    }

    // Bytes past the record, if any, stay where they are.
    QByteArray bytes = loaded.missing ? QByteArray(qsizetype(SETTINGS_RECORD_SIZE), '\0') : loaded.bytes;
    std::memcpy(bytes.data(), record.data(), record.size());
    const FileResult written = replaceFile(
        QFile::encodeName(FileName).toStdString(), std::string_view(bytes.constData(), bytes.size()));
    if (!written.ok) {
        complain(
            QStringLiteral("cannot write %1: %2").arg(fullPath(), QString::fromStdString(written.reason)));
        return 1;
    }
    print(stdout, QStringLiteral("%1 written").arg(fullPath()));
    return 0;
}

} // namespace kvelto::service
