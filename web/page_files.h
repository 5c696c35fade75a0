#pragma once
// The page, its script, style and icon, compiled into the program: the only
// files the panel ever serves, by a fixed table of paths.

#include <QByteArray>

#include <optional>

namespace kvelto::web
{

struct PageFile {
    QByteArray contentType;
    QByteArray content;
};

std::optional<PageFile> pageFile(const QByteArray &path);

} // namespace kvelto::web
