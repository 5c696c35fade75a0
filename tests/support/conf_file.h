#pragma once
// Kvelto.conf written as a user is told to keep it: readable by its owner
// only, since it may hold passwords.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace kvelto::test
{

inline bool writeKveltoConf(const QString &dir, const QByteArray &text,
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(dir + QStringLiteral("/Kvelto.conf"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size()
        && file.setPermissions(permissions);
}

} // namespace kvelto::test
