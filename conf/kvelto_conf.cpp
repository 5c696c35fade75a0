#include "conf/kvelto_conf.h"

#include "common/bounded_read.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvelto
{

namespace
{

QString fileName()
{
    return QString::fromLatin1(CONF_FILE_NAME);
}

// What is shown of a refused value of a key that holds a secret.
bool holdsSecret(const QString &key)
{
    const QString name = key.section(u'/', -1).toLower();
    return name.contains(QLatin1String("password")) || name == QLatin1String("code")
        || key.section(u'/', 0, 0).toLower() == QLatin1String("users"); // each value a person's code
}

} // namespace

// The INI reader reads files by name only: the bytes already read are handed
// to it as a file in memory, so that it never opens what the folder holds (a
// FIFO would block it, a device feed it for ever). The file stays open as
// long as the reader: no other reader may get its name meanwhile.
struct KveltoConf::InMemory {
    int fd = -1;
    std::unique_ptr<QSettings> settings;
    ~InMemory()
    {
        settings.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

namespace
{

std::shared_ptr<KveltoConf::InMemory> inMemory(const QByteArray &bytes)
{
    auto file = std::make_shared<KveltoConf::InMemory>();
    file->fd = ::memfd_create(CONF_FILE_NAME, MFD_CLOEXEC);
    if (file->fd < 0)
        return {};
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file->fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        done += n;
    }
    // The INI reader keeps files it has parsed by name and takes one of the
    // same size and time as unchanged; fd numbers come back, so two texts of
    // one length read within a clock tick would give the first one's keys.
    // Each text gets a time of its own.
    static std::atomic<time_t> nextStamp{1};
    const timespec stamp{nextStamp.fetch_add(1), 0};
    const timespec times[2] = {stamp, stamp};
    if (::futimens(file->fd, times) != 0)
        return {};
    file->settings
        = std::make_unique<QSettings>(QStringLiteral("/proc/self/fd/%1").arg(file->fd), QSettings::IniFormat);
    return file;
}

} // namespace

KveltoConf KveltoConf::load(const QString &dir)
{
    KveltoConf conf;
    conf.path_ = QDir(dir).filePath(fileName());
    const BoundedRead file = readBounded(QFile::encodeName(conf.path_).toStdString(), LargestConfFile);
    if (file.status == BoundedRead::Status::Missing)
        return conf;
    if (!file.read()) {
        conf.problems_.append(QStringLiteral("Не удаётся прочитать файл %1: %2; все его ключи по умолчанию")
                                  .arg(fileName(), QString::fromStdString(file.reason())));
        return conf;
    }
    if (!file.whole) {
        conf.problems_.append(QStringLiteral("Файл %1 больше %2 КБ; все его ключи по умолчанию")
                                  .arg(fileName())
                                  .arg(LargestConfFile / 1024));
        return conf;
    }
    // Passwords live here: a file others can read is told, not refused.
    if (file.mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH))
        conf.problems_.append(
            QStringLiteral("Файл %1 доступен не только владельцу, а в нём могут быть пароли: chmod 600 %1")
                .arg(fileName()));
    conf.read(QByteArray::fromStdString(file.bytes));
    return conf;
}

KveltoConf KveltoConf::fromBytes(const QByteArray &bytes)
{
    KveltoConf conf;
    conf.path_ = fileName();
    conf.read(bytes);
    return conf;
}

void KveltoConf::read(const QByteArray &bytes)
{
    file_ = inMemory(bytes);
    if (!file_ || file_->settings->status() != QSettings::NoError) {
        problems_.append(QStringLiteral("Файл %1 не разобран; все его ключи по умолчанию").arg(fileName()));
        file_.reset();
    }
}

bool KveltoConf::has(const QString &key) const
{
    return file_ && file_->settings->contains(key);
}

QStringList KveltoConf::keys(const QString &group) const
{
    if (!file_)
        return {};
    file_->settings->beginGroup(group);
    QStringList names = file_->settings->childKeys();
    file_->settings->endGroup();
    return names;
}

QStringList KveltoConf::groups() const
{
    return file_ ? file_->settings->childGroups() : QStringList();
}

QString KveltoConf::text(const QString &key, const QString &fallback) const
{
    if (!has(key))
        return fallback;
    const QVariant value = file_->settings->value(key);
    // An unquoted value with commas comes back as a list; it was one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void ConfReader::refuse(const QString &key, const QString &value, const QString &used)
{
    // A secret's value is not shown, not even a wrong one: it may be the
    // right one mistyped.
    const QString shown = holdsSecret(key) ? QStringLiteral("*****") : value;
    const QString line = QStringLiteral("%1: неверное значение ключа %2: \"%3\", используется %4")
                             .arg(fileName(), key, shown, used);
    // A key read again is still one trouble.
    if (!problems_.contains(line))
        problems_.append(line);
}

int ConfReader::integer(const QString &key, int fallback, int min, int max)
{
    if (!has(key))
        return fallback;
    const QString given = text(key, QString());
    bool ok = false;
    const int value = given.trimmed().toInt(&ok);
    if (ok && value >= min && value <= max)
        return value;
    refuse(key, given, QString::number(fallback));
    return fallback;
}

bool ConfReader::flag(const QString &key, bool fallback)
{
    if (!has(key))
        return fallback;
    const QString given = text(key, QString());
    if (const std::optional<bool> value = flagFromWord(given))
        return *value;
    refuse(key, given, fallback ? QStringLiteral("true") : QStringLiteral("false"));
    return fallback;
}

std::optional<bool> flagFromWord(const QString &given)
{
    const QString word = given.trimmed().toLower();
    for (const char *yes : {"true", "yes", "on", "1"})
        if (word == QLatin1String(yes))
            return true;
    for (const char *no : {"false", "no", "off", "0"})
        if (word == QLatin1String(no))
            return false;
    return std::nullopt;
}

} // namespace kvelto
