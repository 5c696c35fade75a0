#include "common/durable_writer.h"

#include "common/atomic_file.h"

#include <QFile>

#include <algorithm>
#include <chrono>

namespace kvelto
{

DurableWriter::DurableWriter(QObject *parent)
    : QObject(parent)
    , thread_([this] { run(); })
{
}

DurableWriter::~DurableWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

quint64 DurableWriter::replace(const QString &path, QByteArray bytes)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = nextTicket_++;
        const auto waiting
            = std::find_if(queue_.begin(), queue_.end(), [&](const Job &job) { return job.path == path; });
        if (waiting != queue_.end()) {
            waiting->bytes = std::move(bytes);
            waiting->lastTicket = ticket;
        } else {
            queue_.push_back({path, std::move(bytes), ticket, ticket});
        }
    }
    wake_.notify_one();
    return ticket;
}

bool DurableWriter::pendingUpTo(quint64 ticket) const
{
    if (current_ && current_->firstTicket <= ticket)
        return true;
    return std::any_of(
        queue_.begin(), queue_.end(), [ticket](const Job &job) { return job.firstTicket <= ticket; });
}

bool DurableWriter::isDone(quint64 ticket) const
{
    std::lock_guard lock(mutex_);
    return !pendingUpTo(ticket);
}

bool DurableWriter::waitUntilDone(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return queue_.empty() && !current_; });
}

void DurableWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and nothing left to write
        current_ = std::move(queue_.front());
        queue_.pop_front();
        const Job &job = *current_;
        lock.unlock();
        const FileResult result = replaceFile(QFile::encodeName(job.path).toStdString(),
            std::string_view(job.bytes.constData(), job.bytes.size()));
        const quint64 ticket = job.lastTicket;
        const QString path = job.path;
        lock.lock();
        current_.reset();
        if (queue_.empty())
            idle_.notify_all();
        QMetaObject::invokeMethod(
            this,
            [this, ticket, path, ok = result.ok, reason = QString::fromStdString(result.reason)] {
                emit written(ticket, path, ok, reason);
            },
            Qt::QueuedConnection);
    }
}

} // namespace kvelto
