#include "web/page_files.h"

#include <QFile>
#include <QString>

namespace kvelto::web
{

std::optional<PageFile> pageFile(const QByteArray &path)
{
    static const struct {
        const char *path;
        const char *resource;
        const char *contentType;
    } files[] = {
        {"/", ":/kvelto/web/index.html", "text/html; charset=utf-8"},
        {"/app.js", ":/kvelto/web/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", ":/kvelto/web/style.css", "text/css; charset=utf-8"},
        {"/icon.svg", ":/kvelto/web/icon.svg", "image/svg+xml"},
    };
    for (const auto &file : files) {
        if (path != file.path)
            continue;
        QFile resource(QString::fromLatin1(file.resource));
        if (!resource.open(QIODevice::ReadOnly))
            return std::nullopt;
        return PageFile{file.contentType, resource.readAll()};
    }
    return std::nullopt;
}

} // namespace kvelto::web
