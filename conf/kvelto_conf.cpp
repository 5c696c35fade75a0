#include "kvelto_conf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvelto
{

KveltoConf KveltoConf::load(const QString &dir)
{
    KveltoConf conf;
    conf.path_ = QDir(dir).filePath(QString::fromLatin1(CONF_FILE_NAME));
    if (!QFileInfo::exists(conf.path_))
        return conf;
    // QSettings reads an unreadable file as empty without a word: look first.
    QFile probe(conf.path_);
    if (!probe.open(QIODevice::ReadOnly)) {
        conf.problems_->append(QStringLiteral("Не удаётся прочитать файл %1: %2; все его ключи по умолчанию")
                                   .arg(QString::fromLatin1(CONF_FILE_NAME), probe.errorString()));
        return conf;
    }
    probe.close();
    // Passwords live here: a file others can read is told, not refused.
    const QFileInfo info(conf.path_);
    if (info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther))
        conf.problems_->append(
            QStringLiteral("Файл %1 доступен не только владельцу, а в нём могут быть пароли: chmod 600 %1")
                .arg(QString::fromLatin1(CONF_FILE_NAME)));
    conf.file_ = std::make_shared<QSettings>(conf.path_, QSettings::IniFormat);
    if (conf.file_->status() != QSettings::NoError) {
        conf.problems_->append(QStringLiteral("Файл %1 не разобран; все его ключи по умолчанию")
                                   .arg(QString::fromLatin1(CONF_FILE_NAME)));
        conf.file_.reset();
    }
    return conf;
}

bool KveltoConf::has(const QString &key) const
{
    return file_ && file_->contains(key);
}

QStringList KveltoConf::keys(const QString &group) const
{
    if (!file_)
        return {};
    file_->beginGroup(group);
    QStringList names = file_->childKeys();
    file_->endGroup();
    return names;
}

QString KveltoConf::text(const QString &key, const QString &fallback) const
{
    if (!has(key))
        return fallback;
    const QVariant value = file_->value(key);
    // An unquoted value with commas comes back as a list; it was one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void KveltoConf::refuse(const QString &key, const QString &value, const QString &used) const
{
    const QString line = QStringLiteral("%1: неверное значение ключа %2: \"%3\", используется %4")
                             .arg(QString::fromLatin1(CONF_FILE_NAME), key, value, used);
    // A key read again is still one trouble.
    if (!problems_->contains(line))
        problems_->append(line);
}

int KveltoConf::integer(const QString &key, int fallback, int min, int max) const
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

bool KveltoConf::flag(const QString &key, bool fallback) const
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
