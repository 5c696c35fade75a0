#include "web/web_panel.h"

#include "web/http_front.h"
#include "web/live_clients.h"
#include "web/secret_key.h"
#include "web/tls_files.h"
#include "web/web_api.h"

#include <QDir>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QWebSocket>

namespace kvelto::web
{

namespace
{

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

WebPanel::WebPanel(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
{
    qRegisterMetaType<kvelto::web::PanelView>();
    qRegisterMetaType<kvelto::web::OutsideCommand>();
    if (!setup_.wallClock)
        setup_.wallClock = [] { return QDateTime::currentSecsSinceEpoch(); };
    // Changes that come together (one tick's) go out as one message.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &WebPanel::flush);
}

WebPanel::~WebPanel() = default;

void WebPanel::start()
{
    // Qt's server warns of every refused handshake on standard error, which
    // in service mode is the journal: a flood of them would flood it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver*.warning=false"));
    const WebSettings &settings = setup_.settings;
    const std::optional<ListenAddress> listen = parseListen(settings.listen);
    std::optional<QSslConfiguration> tls;
    if (settings.tls()) {
        QString why;
        tls = loadTls(settings.tlsCert, settings.tlsKey, why);
        if (!tls) {
            emit logLine(why);
            emit logLine(QStringLiteral("Веб-панель не запущена"));
            emit stopped();
            return;
        }
    }
    const SecretKey key
        = loadOrMakeSecretKey(QDir(setup_.folder).filePath(QString::fromLatin1(SECRET_KEY_FILE_NAME)));
    if (!key.note.isEmpty())
        emit logLine(key.note);
    const access::CodeBook &users = setup_.users;
    tokens_ = std::make_unique<SessionTokens>(
        key.key, std::chrono::hours(settings.sessionHours),
        [&users](const QString &user) { return users.codeOf(user); }, setup_.wallClock);
    HostRules hosts(listen->address, listen->port, settings.hostNames, QNetworkInterface::allAddresses(),
        QSysInfo::machineHostName());
    api_ = new WebApi(
        std::move(hosts), *tokens_, setup_.users, *setup_.guard, tls.has_value(),
        [this] { return view_.state; }, this);
    api_->setArmHomeOffered(setup_.armHome);
    api_->setTriggerOffered(settings.allowTrigger);
    connect(api_, &WebApi::logLine, this, &WebPanel::logLine);
    connect(api_, &WebApi::commandAccepted, this, &WebPanel::commandAccepted);
    clients_ = new LiveClients(
        *api_, *tokens_, [this](const Session &s) { return greeting(s); }, this);
    connect(api_, &WebApi::sessionEnded, clients_, &LiveClients::endSession);
    front_ = new HttpFront([this](const WebRequest &request) { return api_->handle(request); },
        [this](const WebRequest &request) -> std::optional<Reply> {
            if (std::optional<Reply> refusal = api_->liveRefusal(request))
                return refusal;
            if (clients_->count() >= Limits::LiveClients)
                return Reply::json(503, R"({"error":"busy"})");
            return std::nullopt;
        },
        [this](std::unique_ptr<QWebSocket> socket) { clients_->admit(std::move(socket)); }, this);
    QString why;
    if (!front_->listenOn(listen->address, listen->port, tls, why)) {
        emit logLine(QStringLiteral("Веб-панель: не удаётся слушать %1: %2").arg(settings.listen, why));
        emit logLine(QStringLiteral("Веб-панель не запущена"));
        emit stopped();
        return;
    }
    if (setup_.users.isEmpty())
        emit logLine(QStringLiteral("Веб-панель: в Kvelto.conf нет пользователей [users], войти нельзя"));
    emit logLine(QStringLiteral("Веб-панель: %1://%2")
                     .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), settings.listen));
    emit started(front_->port());
}

void WebPanel::setView(const PanelView &view)
{
    if (view == view_)
        return;
    view_ = view;
    viewChanged_ = true;
    scheduleFlush();
}

void WebPanel::addLogLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        log_.push_back(line);
        if (log_.size() > size_t(LogLines))
            log_.pop_front();
    }
    freshLines_ += lines;
    if (freshLines_.size() > LogLines)
        freshLines_ = freshLines_.mid(freshLines_.size() - LogLines);
    scheduleFlush();
}

void WebPanel::scheduleFlush()
{
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void WebPanel::flush()
{
    if (!clients_ || (!viewChanged_ && freshLines_.isEmpty()))
        return;
    QJsonObject message{{"t", "update"}};
    if (viewChanged_)
        message.insert("view", toJson(view_, QDateTime::currentDateTime()));
    if (!freshLines_.isEmpty())
        message.insert("log", QJsonArray::fromStringList(freshLines_)); // oldest first
    viewChanged_ = false;
    freshLines_.clear();
    if (clients_->count() > 0)
        clients_->broadcast(compact(message));
}

QByteArray WebPanel::greeting(const Session &session)
{
    flush();
    QJsonArray log;
    for (auto line = log_.rbegin(); line != log_.rend(); ++line)
        log.append(*line); // newest first
    return compact({
        {"t", "hello"},
        {"user", session.user},
        {"csrf", QString::fromLatin1(tokens_->csrfToken(session))},
        {"view", toJson(view_, QDateTime::currentDateTime())},
        {"log", log},
    });
}

} // namespace kvelto::web
