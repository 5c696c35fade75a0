#pragma once
// Stand-in for the shared Kvelto.conf reader until it is merged in.

#include <QDir>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace kvelto
{

class KveltoConf
{
public:
    static KveltoConf load(const QString &dir)
    {
        KveltoConf conf;
        conf.file_ = std::make_shared<QSettings>(QDir(dir).filePath("Kvelto.conf"), QSettings::IniFormat);
        return conf;
    }
    QString text(const QString &key, const QString &fallback) const
    {
        return file_->value(key, fallback).toString();
    }
    int integer(const QString &key, int fallback, int min, int max) const
    {
        if (!file_->contains(key))
            return fallback;
        bool ok = false;
        const int v = file_->value(key).toString().toInt(&ok);
        if (ok && v >= min && v <= max)
            return v;
        problems_->append(QStringLiteral("Kvelto.conf: %1 = %2 bad, %3 used")
                              .arg(key, file_->value(key).toString())
                              .arg(fallback));
        return fallback;
    }
    bool flag(const QString &key, bool fallback) const
    {
        if (!file_->contains(key))
            return fallback;
        const QString v = file_->value(key).toString().toLower();
        if (v == "true" || v == "yes" || v == "on" || v == "1")
            return true;
        if (v == "false" || v == "no" || v == "off" || v == "0")
            return false;
        return fallback;
    }
    QStringList problems() const { return *problems_; }

private:
    std::shared_ptr<QSettings> file_;
    std::shared_ptr<QStringList> problems_ = std::make_shared<QStringList>();
};

} // namespace kvelto
