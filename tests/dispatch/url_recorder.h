#pragma once
// Stands in for the desktop's browser: records every address the program
// asks to open, for the schemes it is registered for.

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace kvelto::testing
{

class UrlRecorder final : public QObject
{
    Q_OBJECT
public:
    explicit UrlRecorder(QStringList schemes)
        : schemes_(std::move(schemes))
    {
        for (const QString &scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override
    {
        for (const QString &scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    UrlRecorder(const UrlRecorder &) = delete;
    UrlRecorder &operator=(const UrlRecorder &) = delete;

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QStringList schemes_;
};

} // namespace kvelto::testing
