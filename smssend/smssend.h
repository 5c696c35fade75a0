#pragma once
// Client of the SMS gateway: one HTTP GET at a time, performed by a worker
// thread; the answer or the failure comes back on the user-interface thread.

#include "smssend/gateway_failure.h"
#include "smssend/gateway_settings.h"
#include "smssend/gateway_text.h"

#include <QByteArray>
#include <QChar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <optional>

namespace kvelto
{

class TSMSSend;

// Prepares the HTTP client library for the process. main() calls it once,
// early; a request makes sure of it too.
void smsSendGlobalInit();

// For main() at exit, once the window (and with it every TSMSSend) is gone:
// processes pending events and lets the stopped workers end, at most
// timeoutMs. True when no worker is left. A worker still running then is
// left alone rather than destroyed while it runs.
bool waitForSmsWorkers(int timeoutMs = 2000);

struct TSplitURL {
    QByteArray scheme; // "http" or "https"
    QByteArray host; // host[:port]
    QByteArray target; // path and query, from the first '/'
};

// Worker of one exchange. Frees itself when done; nobody else deletes it
// (waitForSmsWorkers aside, for one that has already finished).
class TSMSSendThread final : public QThread
{
    Q_OBJECT
public:
    // caFile: an extra CA bundle for https, encoded as a file name; empty: the system's alone.
    TSMSSendThread(TSMSSend *owner, const QByteArray &userAgent, const QByteArray &acceptType,
        const QByteArray &url, const QByteArray &caFile, int connectTimeoutMs, int exchangeTimeoutMs);
    ~TSMSSendThread() override;
    TSMSSendThread(const TSMSSendThread &) = delete;
    TSMSSendThread &operator=(const TSMSSendThread &) = delete;

    static TSplitURL SplitURL(const QByteArray &url);

    // Read by the owner's RequestDone while the worker waits for it.
    bool succeeded() const { return m_success; }
    const QByteArray &answer() const { return m_answer; }
    bool answerCut() const { return m_cut; }
    bool answerOverdue() const { return m_overdue; }
    // Why no answer came, when none did.
    const FailedExchange &failure() const { return m_failure; }

    // The owner is going away: no completion may reach it any more.
    void detach();

protected:
    void run() override;

private:
    friend struct CurlCallbacks;

    void Execute();
    // Records why the exchange gave no answer, from what the HTTP library said.
    // The extra CA file and the system's bundle as the certificates trusted;
    // false (the failure noted) when the extra one cannot be read.
    bool trustCaFile(void *handle);
    void noteFailure(int result, long osError, bool requestSent, long httpStatus, const char *detail);
    bool stopRequested() const { return isInterruptionRequested(); }

    QPointer<TSMSSend> m_owner; // user-interface thread only
    const QByteArray m_userAgent;
    const QByteArray m_acceptType;
    const QByteArray m_url;
    const QByteArray m_caFile;
    const int m_connectTimeoutMs;
    const int m_exchangeTimeoutMs;
    QByteArray m_answer;
    qint64 m_byteCount = 0;
    bool m_success = false;
    bool m_cut = false;
    bool m_overdue = false;
    FailedExchange m_failure;
};

class TSMSSend : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnectTimeoutMs = 60000;
    static constexpr int MaxExchangeTimeoutMs = 300000;
    // No gateway answer is longer; a body that is (a captive portal, a
    // broken gateway) is kept up to here and the exchange ends, so the next
    // message need not wait for the rest and memory stays bounded.
    static constexpr qsizetype MaxAnswerBytes = 64 * 1024;

    explicit TSMSSend(QObject *owner = nullptr);
    ~TSMSSend() override;
    TSMSSend(const TSMSSend &) = delete;
    TSMSSend &operator=(const TSMSSend &) = delete;

    QString SMSUser;
    QString SMSPassword;
    QString SMSSender;
    QChar SMSCost = u'0';
    bool SMSLog = false;

    // Scheme, host, CA file, time-outs and sender of the settings; the
    // build's until changed.
    void useGateway(const GatewaySettings &gateway);
    // Host[:port] the requests go to; empty: there is no gateway, and every
    // exchange fails at once.
    QString gatewayHost() const { return m_gatewayHost; }
    void setGatewayHost(const QString &host) { m_gatewayHost = host; }
    // "http" or "https".
    QString gatewayScheme() const { return m_scheme; }
    // An extra CA bundle (PEM) trusted for https beside the system's.
    QString caFile() const { return m_caFile; }

    // Kept within 1 ms … MaxConnectTimeoutMs / MaxExchangeTimeoutMs, so every
    // exchange ends with one of the two signals; 10 s and 30 s unless set.
    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    void setConnectTimeoutMs(int ms);
    int exchangeTimeoutMs() const { return m_exchangeTimeoutMs; }
    void setExchangeTimeoutMs(int ms);

    // Both return at once; a request while an exchange is in flight is dropped
    // without any signal (its URL still goes to the log).
    void RequestBalance();
    void SendText(const QString &PhoneDigits, const QString &MessageText);

    bool busy() const { return !m_worker.isNull(); }
    // During OnDoneString: the answer was longer than MaxAnswerBytes and is
    // cut there.
    bool answerCut() const { return m_answerCut; }
    // During OnError: the request reached the gateway's connection and no
    // answer came within the exchange time-out. A slow gateway may still
    // have taken the message and send it.
    bool answerOverdue() const { return m_answerOverdue; }
    // During OnError: why no answer came, the password masked.
    const FailedExchange &failure() const { return m_failure; }
    // The last URL built, password included.
    QByteArray currentUrl() const { return m_currentUrl; }

    // Empty when the request cannot be formed: a login, password or sender
    // with a character outside code page 1251. Such a request ends in
    // OnError, never goes out shortened.
    QByteArray SendURL(const QString &PhoneDigits, const QString &MessageText) const;
    QByteArray BalanceURL() const;

    static QByteArray EncodeText(const QString &text) { return kvelto::EncodeText(text); }
    static QString TwoDigits(quint16 n);

signals:
    // Result: the answer's bytes, code page 1251, never empty.
    void OnDoneString(kvelto::TSMSSend *Sender, const QByteArray &Result);
    void OnError(kvelto::TSMSSend *Sender);

private:
    friend class TSMSSendThread;

    // The password's query value is given: the encoded password, or the
    // mask of the log. Empty when the login or the sender cannot be sent.
    QByteArray buildSendUrl(
        const QByteArray &password, const QString &PhoneDigits, const QString &MessageText) const;
    QByteArray buildBalanceUrl(const QByteArray &password) const;
    QByteArray urlHead(const char *script, const QByteArray &password) const;
    // The URL built with the password as it goes out; empty when the
    // password cannot go out.
    template <typename Build> QByteArray withPassword(Build build) const;
    void StartRequest();
    void RequestDone(TSMSSendThread *worker);
    void StopRequest();
    // False when "SMSSend.log" cannot be written; the caller goes on regardless.
    bool WriteLog(const QByteArray &text) const;

    QByteArray m_acceptType;
    QByteArray m_userAgent;
    QByteArray m_currentUrl;
    QString m_scheme;
    QString m_gatewayHost;
    QString m_caFile;
    int m_connectTimeoutMs = GatewaySettings::DefaultConnectTimeoutMs;
    int m_exchangeTimeoutMs = GatewaySettings::DefaultExchangeTimeoutMs;
    QPointer<TSMSSendThread> m_worker;
    bool m_answerCut = false;
    bool m_answerOverdue = false;
    FailedExchange m_failure;
};

} // namespace kvelto
