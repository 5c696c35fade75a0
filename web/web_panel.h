#pragma once
// The web panel as it runs in a thread of its own: its server, its logins,
// its live pages and what they show. The controller's thread feeds it
// copies (setView, addLogLines) and carries out what it asks for
// (commandAccepted, logLine); nothing here ever waits on that thread, nor
// that thread on this one.

#include "access/code_book.h"
#include "access/code_guard.h"
#include "web/outside_commands.h"
#include "web/panel_view.h"
#include "web/session_tokens.h"
#include "web/web_settings.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

namespace kvelto::web
{

class HttpFront;
class LiveClients;
class WebApi;

class WebPanel final : public QObject
{
    Q_OBJECT

public:
    // The event-log lines a page shows, newest first.
    static constexpr int LogLines = 50;

    struct Setup {
        WebSettings settings;
        access::CodeBook users;
        access::CodeGuard *guard = nullptr; // the program's one; outlives the panel
        QString folder; // where the secret key file is kept
        bool armHome = false; // armed home is set: its command is taken
        SessionTokens::WallClock wallClock; // seconds since the epoch; the system's when empty
    };

    explicit WebPanel(Setup setup, QObject *parent = nullptr);
    ~WebPanel() override;

    // In the panel's thread: reads the key and the certificate, listens, and
    // tells how it went (started, or a logLine and stopped).
    Q_INVOKABLE void start();
    Q_INVOKABLE void setView(const kvelto::web::PanelView &view);
    // Lines as the event log has them, oldest first.
    Q_INVOKABLE void addLogLines(const QStringList &lines);

signals:
    void started(quint16 port);
    void stopped();
    void commandAccepted(kvelto::web::OutsideCommand command, const QString &user);
    void logLine(const QString &text);

private:
    void scheduleFlush();
    void flush();
    // Sends what waits to the pages there are, then tells a new one everything.
    QByteArray greeting(const Session &session);

    Setup setup_;
    std::unique_ptr<SessionTokens> tokens_;
    WebApi *api_ = nullptr;
    LiveClients *clients_ = nullptr;
    HttpFront *front_ = nullptr;
    PanelView view_;
    bool viewChanged_ = false;
    std::deque<QString> log_; // oldest first
    QStringList freshLines_;
    QTimer flushTimer_{this};
};

} // namespace kvelto::web
