#include "web/secret_key.h"

#include "common/atomic_file.h"
#include "web/small_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace kvelto::web
{

namespace
{

constexpr int KeyBytes = 32;

QByteArray freshKey()
{
    QByteArray key(KeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()), KeyBytes / 4);
    return key;
}

} // namespace

SecretKey loadOrMakeSecretKey(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    SecretKey result;
    if (QFileInfo::exists(path)) {
        QString why;
        const std::optional<QByteArray> text = readSmallFile(path, 1024, why);
        const QByteArray key = text ? QByteArray::fromHex(text->trimmed()) : QByteArray();
        if (key.size() == KeyBytes && text->trimmed().size() == 2 * KeyBytes) {
            result.key = key;
            return result;
        }
        result.note = QStringLiteral("Веб-панель: файл %1 не прочитан или испорчен%2; ключ входа создан "
                                     "заново, войти придётся снова")
                          .arg(name, why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')');
    }
    result.key = freshKey();
    const FileResult written
        = replaceFile(QFile::encodeName(path).toStdString(), (result.key.toHex() + '\n').toStdString(), 0600);
    if (!written.ok)
        result.note = QStringLiteral("Веб-панель: не удаётся записать файл %1: %2; входы в панель не "
                                     "переживут перезапуск программы")
                          .arg(name, QString::fromStdString(written.reason));
    return result;
}

} // namespace kvelto::web
