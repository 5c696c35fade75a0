#include "smssend/smssend.h"

#include "common/bounded_read.h"
#include "common/codepage.h"
#include "common/logline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QMetaMethod>
#include <QSet>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace kvelto
{

namespace
{

constexpr char kLogFileName[] = "SMSSend.log";
// Pieces of the body are taken as they come, at most this many bytes each.
constexpr long kReadPiece = 1025;
// How long the worker may go without looking at its stop request.
constexpr int kStopPollMs = 100;
// A bundle of CA certificates: the system's is some 200 KB.
constexpr std::size_t MaxCaFileBytes = 4 * 1024 * 1024;

// Every worker not yet freed; touched on the user-interface thread only.
QSet<TSMSSendThread *> &liveWorkers()
{
    static QSet<TSMSSendThread *> workers;
    return workers;
}

} // namespace

void smsSendGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool waitForSmsWorkers(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A stopped worker may be waiting for its hand-over; it finds no
        // owner, returns and ends.
        QCoreApplication::sendPostedEvents();
        const QSet<TSMSSendThread *> workers = liveWorkers();
        for (TSMSSendThread *worker : workers)
            if (worker->isFinished())
                delete worker;
        if (liveWorkers().isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

// ---------------------------------------------------------------- worker

struct CurlCallbacks {
    static std::size_t write(char *data, std::size_t size, std::size_t count, void *self)
    {
        auto *worker = static_cast<TSMSSendThread *>(self);
        if (worker->stopRequested())
            return 0; // aborts the transfer
        const std::size_t bytes = size * count;
        const auto room = std::size_t(TSMSSend::MaxAnswerBytes - worker->m_answer.size());
        const std::size_t kept = std::min(bytes, room);
        try {
            worker->m_answer.append(data, qsizetype(kept));
        } catch (...) {
            return 0; // nothing may be thrown through libcurl
        }
        worker->m_byteCount += qint64(kept);
        if (kept < bytes) {
            worker->m_cut = true;
            return 0; // ends the exchange: the rest is not wanted
        }
        return bytes;
    }
};

TSMSSendThread::TSMSSendThread(TSMSSend *owner, const QByteArray &userAgent, const QByteArray &acceptType,
    const QByteArray &url, const QByteArray &caFile, int connectTimeoutMs, int exchangeTimeoutMs)
    : m_owner(owner)
    , m_userAgent(userAgent)
    , m_acceptType(acceptType)
    , m_url(url)
    , m_caFile(caFile)
    , m_connectTimeoutMs(connectTimeoutMs)
    , m_exchangeTimeoutMs(exchangeTimeoutMs)
{
    liveWorkers().insert(this);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TSMSSendThread::~TSMSSendThread()
{
    liveWorkers().remove(this);
}

void TSMSSendThread::detach()
{
    requestInterruption();
    m_owner = nullptr;
}

TSplitURL TSMSSendThread::SplitURL(const QByteArray &url)
{
    TSplitURL parts;
    QByteArray rest = url;
    if (rest.left(8).toLower() == "https://") {
        parts.scheme = "https";
        rest = rest.mid(8);
    } else {
        parts.scheme = "http";
        if (rest.left(7).toLower() == "http://")
            rest = rest.mid(7);
    }
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) {
        parts.host = rest;
        parts.target = "/";
    } else {
        parts.host = rest.left(slash);
        parts.target = rest.mid(slash);
    }
    return parts;
}

void TSMSSendThread::run()
{
    try {
        Execute();
    } catch (...) {
        m_success = false;
    }
    if (stopRequested())
        return;
    // The owner reads the outcome while this thread waits here, so the
    // outcome needs no lock.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_owner)
                m_owner->RequestDone(this);
        },
        Qt::BlockingQueuedConnection);
}

void TSMSSendThread::Execute()
{
    m_answer.clear();
    m_byteCount = 0;
    m_success = false;
    m_cut = false;
    m_overdue = false;
    m_failure = {};
    // Outlives the handles that may write to it.
    char detail[CURL_ERROR_SIZE] = {};

    const TSplitURL parts = SplitURL(m_url);
    m_failure.host = QString::fromLatin1(parts.host);
    if (m_url.isEmpty()) {
        m_failure.kind = GatewayFailure::Unformable;
        return;
    }
    if (parts.host.isEmpty()) {
        m_failure.kind = GatewayFailure::NoGateway;
        return;
    }
    m_failure.kind = GatewayFailure::Other;
    if (stopRequested())
        return;

    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return;
    curl_slist *list = nullptr;
    for (const QByteArray &line :
        {"Accept: " + m_acceptType, QByteArray("Cache-Control: no-cache"), QByteArray("Pragma: no-cache")}) {
        curl_slist *grown = curl_slist_append(list, line.constData());
        if (!grown) {
            curl_slist_free_all(list);
            return;
        }
        list = grown;
    }
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    const QByteArray url = parts.scheme + "://" + parts.host + parts.target;
    CURL *h = curl.get();
    // Proxy: libcurl's usual environment (http_proxy, https_proxy, no_proxy).
    const bool ready = curl_easy_setopt(h, CURLOPT_URL, url.constData()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0)) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_USERAGENT, m_userAgent.constData()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadPiece) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlCallbacks::write) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_WRITEDATA, this) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs)) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(m_exchangeTimeoutMs)) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        // A gateway whose certificate does not verify gets no password.
        && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail) == CURLE_OK;
    if (!ready || stopRequested())
        return;
    if (!m_caFile.isEmpty() && !trustCaFile(h))
        return;

    // Driven step by step so that a stop is seen within one poll interval
    // at any stage (resolving, connecting, sending, reading).
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return;
    int running = 1;
    while (running > 0 && !stopRequested()) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr) != CURLM_OK)
            break;
    }
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (const CURLMsg *message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    curl_off_t connected = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
    curl_off_t secured = 0;
    curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &secured);
    long osError = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
    long httpStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &httpStatus);
    // Connected (and, for https, the handshake done), the request went out
    // at once; the gateway took its time.
    const bool requestSent = parts.scheme == "https" ? secured > 0 : connected > 0;
    m_overdue = result == CURLE_OPERATION_TIMEDOUT && requestSent && m_byteCount == 0;
    curl_multi_remove_handle(multi.get(), h);

    // The outcome is the body, whatever the status or the transfer's result:
    // bytes that arrived before a failure are still the answer.
    m_success = m_byteCount > 0 && !stopRequested();
    if (m_success)
        m_failure = {};
    else
        noteFailure(result, osError, requestSent, httpStatus, detail);
}

bool TSMSSendThread::trustCaFile(void *handle)
{
    // Read here, bounded, as any file a user names may be anything (a FIFO
    // would hold the exchange for ever), and afresh for every exchange, so a
    // file put right needs no restart.
    const BoundedRead extra = readBounded(m_caFile.toStdString(), MaxCaFileBytes);
    if (!extra.read() || !extra.whole) {
        m_failure.kind = GatewayFailure::CaFileUnreadable;
        m_failure.detail = QString::fromLocal8Bit(m_caFile) + QStringLiteral(": ")
            + (extra.read() ? QStringLiteral("больше %1 КБ").arg(MaxCaFileBytes / 1024)
                            : QString::fromStdString(extra.reason()));
        return false;
    }
    // Given a bundle of its own, the HTTP library would trust it alone: the
    // system's bundle goes with it.
    std::string bundle = extra.bytes + '\n';
    char *systemBundle = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
        const BoundedRead system = readBounded(systemBundle, MaxCaFileBytes);
        if (system.read() && system.whole)
            bundle += system.bytes;
    }
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    return curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
}

void TSMSSendThread::noteFailure(
    int result, long osError, bool requestSent, long httpStatus, const char *detail)
{
    FailedExchange &f = m_failure;
    f.detail = QString::fromUtf8(detail).trimmed();
    if (f.detail.isEmpty() && result != CURLE_OK)
        f.detail = QString::fromUtf8(curl_easy_strerror(CURLcode(result)));
    const auto seconds = [](int ms) { return (ms + 999) / 1000; };
    switch (result) {
    case CURLE_OK:
        f.kind = GatewayFailure::EmptyAnswer;
        f.httpStatus = httpStatus;
        break;
    case CURLE_COULDNT_RESOLVE_HOST: f.kind = GatewayFailure::NameNotResolved; break;
    case CURLE_COULDNT_RESOLVE_PROXY: f.kind = GatewayFailure::ProxyNotResolved; break;
    case CURLE_COULDNT_CONNECT:
        f.kind = osError == ECONNREFUSED ? GatewayFailure::Refused : GatewayFailure::Unreachable;
        if (osError != 0)
            f.detail = QString::fromLocal8Bit(std::strerror(int(osError)));
        break;
    case CURLE_OPERATION_TIMEDOUT:
        f.kind = requestSent ? GatewayFailure::AnswerTimeout : GatewayFailure::ConnectTimeout;
        f.seconds = requestSent ? seconds(m_exchangeTimeoutMs)
                                : seconds(std::min(m_connectTimeoutMs, m_exchangeTimeoutMs));
        break;
    case CURLE_PEER_FAILED_VERIFICATION: f.kind = GatewayFailure::CertificateNotTrusted; break;
    case CURLE_SSL_CACERT_BADFILE: f.kind = GatewayFailure::CaFileUnreadable; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: f.kind = GatewayFailure::TlsFailed; break;
    case CURLE_GOT_NOTHING: f.kind = GatewayFailure::ClosedWithoutAnswer; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: f.kind = GatewayFailure::ConnectionBroken; break;
    default: f.kind = GatewayFailure::Other; break;
    }
}

// ---------------------------------------------------------------- component

TSMSSend::TSMSSend(QObject *owner)
    : QObject(owner)
    , m_acceptType("*/*")
    , m_userAgent("SMSSend")
{
    useGateway(GatewaySettings::built());
}

TSMSSend::~TSMSSend()
{
    StopRequest();
}

void TSMSSend::useGateway(const GatewaySettings &gateway)
{
    m_scheme = gateway.scheme;
    m_gatewayHost = gateway.host;
    m_caFile = gateway.caFile;
    SMSSender = gateway.sender;
    setConnectTimeoutMs(gateway.connectTimeoutMs);
    setExchangeTimeoutMs(gateway.exchangeTimeoutMs);
}

void TSMSSend::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs = qBound(1, ms, MaxConnectTimeoutMs);
}

void TSMSSend::setExchangeTimeoutMs(int ms)
{
    m_exchangeTimeoutMs = qBound(1, ms, MaxExchangeTimeoutMs);
}

QString TSMSSend::TwoDigits(quint16 n)
{
    return IntToStrZ(n);
}

QByteArray TSMSSend::urlHead(const char *script, const QByteArray &password) const
{
    const std::optional<QByteArray> login = QueryValue(SMSUser);
    if (!login)
        return {};
    return m_scheme.toLatin1() + "://" + toCp1251(m_gatewayHost) + "/sys/" + script + "?login=" + *login
        + "&psw=" + password;
}

QByteArray TSMSSend::buildSendUrl(
    const QByteArray &password, const QString &PhoneDigits, const QString &MessageText) const
{
    const QByteArray head = urlHead("send.php", password);
    const std::optional<QByteArray> sender = QueryValue(SMSSender);
    if (head.isEmpty() || !sender)
        return {};
    return head + "&cost=" + toCp1251(QString(SMSCost)) + "&sender=" + *sender + "&phones=7"
        + toCp1251(PhoneDigits) + "&mes=" + EncodeText(MessageText);
}

QByteArray TSMSSend::buildBalanceUrl(const QByteArray &password) const
{
    return urlHead("balance.php", password);
}

template <typename Build> QByteArray TSMSSend::withPassword(Build build) const
{
    const std::optional<QByteArray> password = QueryValue(SMSPassword);
    return password ? build(*password) : QByteArray();
}

QByteArray TSMSSend::SendURL(const QString &PhoneDigits, const QString &MessageText) const
{
    return withPassword(
        [&](const QByteArray &password) { return buildSendUrl(password, PhoneDigits, MessageText); });
}

QByteArray TSMSSend::BalanceURL() const
{
    return withPassword([&](const QByteArray &password) { return buildBalanceUrl(password); });
}

void TSMSSend::RequestBalance()
{
    m_currentUrl = BalanceURL();
    if (!m_currentUrl.isEmpty())
        WriteLog(buildBalanceUrl(PasswordMask));
    StartRequest();
}

void TSMSSend::SendText(const QString &PhoneDigits, const QString &MessageText)
{
    m_currentUrl = SendURL(PhoneDigits, MessageText);
    // An unwritable log must not cost the notification: the request starts anyway.
    if (!m_currentUrl.isEmpty())
        WriteLog(buildSendUrl(PasswordMask, PhoneDigits, MessageText));
    // A request that cannot be formed starts all the same and fails at once,
    // so that it ends in OnError as an unreachable gateway does.
    StartRequest();
}

void TSMSSend::StartRequest()
{
    if (m_worker)
        return;
    smsSendGlobalInit();
    auto *worker = new TSMSSendThread(this, m_userAgent, m_acceptType, m_currentUrl,
        QFile::encodeName(m_caFile), m_connectTimeoutMs, m_exchangeTimeoutMs);
    m_worker = worker;
    worker->start();
}

void TSMSSend::RequestDone(TSMSSendThread *worker)
{
    if (worker != m_worker)
        return;
    const QPointer<TSMSSend> alive(this);
    if (worker->succeeded()) {
        if (isSignalConnected(QMetaMethod::fromSignal(&TSMSSend::OnDoneString))) {
            m_answerCut = worker->answerCut();
            emit OnDoneString(this, worker->answer());
            if (!alive)
                return; // a handler destroyed us
            m_answerCut = false;
            WriteLog(MaskPassword(worker->answer(), SMSPassword, worker->answerCut()));
        }
    } else if (isSignalConnected(QMetaMethod::fromSignal(&TSMSSend::OnError))) {
        m_answerOverdue = worker->answerOverdue();
        m_failure = worker->failure();
        m_failure.detail
            = QString::fromUtf8(MaskPassword(m_failure.detail.toUtf8(), SMSPassword)).left(ShownAnswerChars);
        emit OnError(this);
        if (!alive)
            return;
        m_answerOverdue = false;
        m_failure = {};
    }
    // Only now idle: a request from inside a handler was dropped.
    m_worker = nullptr;
}

void TSMSSend::StopRequest()
{
    if (!m_worker)
        return;
    m_worker->detach();
    m_worker = nullptr;
}

bool TSMSSend::WriteLog(const QByteArray &text) const
{
    if (!SMSLog)
        return true;
    QFile file(QString::fromLatin1(kLogFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line
        = toCp1251(logLine(logStamp(QDateTime::currentDateTime()), QString())) + text + "\r\n";
    const bool written = file.write(line) == line.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace kvelto
