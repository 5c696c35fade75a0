#pragma once
// Files replaced whole (see atomic_file.h) on a thread of their own, so that
// the tick and the window never wait for a disk sync. Replacements are done
// one at a time in the order they were asked for. A replacement still waiting
// when a newer one of the same file arrives takes the newer content in its
// place: the file never goes back to older content, and what was asked for
// after it still follows it.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace kvelto
{

class DurableWriter final : public QObject
{
    Q_OBJECT

public:
    explicit DurableWriter(QObject *parent = nullptr);
    // Writes everything still queued before it returns.
    ~DurableWriter() override;
    DurableWriter(const DurableWriter &) = delete;
    DurableWriter &operator=(const DurableWriter &) = delete;

    // Queues the replacement of the file at `path` by `bytes` (mode 0600) and
    // returns its ticket at once; tickets grow with every call.
    quint64 replace(const QString &path, QByteArray bytes);
    // Whether every replacement asked for up to `ticket` is done (written or
    // failed).
    bool isDone(quint64 ticket) const;
    // Waits until everything queued so far is done; false when time ran out.
    bool waitUntilDone(int timeoutMs);

signals:
    // On the writer's own thread of creation, once per replacement done;
    // `ticket` is the newest ticket it carried.
    void written(quint64 ticket, const QString &path, bool ok, const QString &reason);

private:
    struct Job {
        QString path;
        QByteArray bytes;
        quint64 firstTicket = 0;
        quint64 lastTicket = 0;
    };
    void run();
    bool pendingUpTo(quint64 ticket) const; // with mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    std::optional<Job> current_;
    quint64 nextTicket_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kvelto
