#include "outbox/outbox.h"

#include "common/atomic_file.h"
#include "common/bounded_read.h"
#include "common/durable_writer.h"
#include "core/rules.h"
#include "outbox/backoff.h"
#include "outbox/give_up.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace kvelto::outbox
{

namespace
{

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Ends a message sent again that the gateway may have sent already.
const QString RepeatMark = QStringLiteral(" (повтор)");

QString messageText(const StoredSms &sms)
{
    return telephoneDigits(sms.phoneText) + QStringLiteral("  ") + sms.msg;
}

} // namespace

Outbox::Outbox(AlarmPanel &panel, DurableWriter &writer, Clock &clock, QString path, OutboxSettings settings)
    : panel_(panel)
    , writer_(writer)
    , clock_(clock)
    , path_(std::move(path))
    , settings_(std::move(settings))
{
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &Outbox::retryDue);
    connect(&writer_, &DurableWriter::written, this, &Outbox::onWritten);
    connect(&panel_, &AlarmPanel::startedUp, this, &Outbox::startUp);

    removeLeftovers(QFile::encodeName(path_).toStdString());
    const BoundedRead file = readBounded(QFile::encodeName(path_).toStdString(), LargestOutboxFile);
    if (file.status == BoundedRead::Status::Missing)
        return;
    if (!file.read()) {
        loadProblems_ << QString::fromStdString(file.reason());
    } else {
        QByteArray bytes = QByteArray::fromStdString(file.bytes);
        if (!file.whole) {
            // What lies past the limit is not looked at; the line cut there is no message.
            bytes.truncate(bytes.lastIndexOf('\n') + 1);
            loadProblems_ << QStringLiteral("файл больше %1 МБ, прочитано начало")
                                 .arg(LargestOutboxFile / (1024 * 1024));
        }
        const DecodedOutbox decoded = decodeOutbox(bytes);
        loadProblems_ << decoded.problems;
        for (const StoredSms &sms : decoded.messages)
            entries_.push_back({nextId_++, sms, 0, false});
        carriedOver_ = int(entries_.size());
    }
    if (!loadProblems_.isEmpty())
        // Kept as it was for a person to look at; the messages read from it
        // go on in a new file.
        std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(path_ + QStringLiteral(".bad")));
}

void Outbox::startUp()
{
    if (started_)
        return;
    started_ = true;
    if (!loadProblems_.isEmpty())
        panel_.log(QStringLiteral("Файл очереди СМС %1 прочитан не весь (%2), он сохранён как %1.bad")
                       .arg(fileName(path_), loadProblems_.join(QStringLiteral("; "))),
            0);
    if (carriedOver_ > 0)
        panel_.log(QStringLiteral("Из прошлого запуска в очереди сообщений: %1").arg(carriedOver_), 0);
    if (!dropTooOld() && !loadProblems_.isEmpty())
        store();
    if (canTake())
        emit takeable();
}

QList<StoredSms> Outbox::messages() const
{
    QList<StoredSms> list;
    for (const Entry &entry : entries_)
        list << entry.sms;
    return list;
}

void Outbox::store()
{
    lastTicket_ = writer_.replace(path_, encodeOutbox(messages()));
    // Every change of the messages is stored.
    emit backlogChanged();
}

void Outbox::onWritten(quint64, const QString &path, bool ok, const QString &reason)
{
    // A message waits for every write asked before its own to be done; the
    // writer may have done the outbox's own first (a newer content taken
    // into its waiting write), and then another file's done later lets the
    // message go.
    if (path != path_) {
        if (canTake())
            emit takeable();
        return;
    }
    if (!ok && !writeFailing_)
        panel_.log(QStringLiteral("Не удаётся записать очередь СМС в файл %1: %2; сообщения уходят без неё")
                       .arg(fileName(path_), reason),
            0);
    else if (ok && writeFailing_)
        panel_.log(QStringLiteral("Запись очереди СМС в файл %1 возобновлена").arg(fileName(path_)), 0);
    writeFailing_ = !ok;
    if (canTake())
        emit takeable();
}

bool Outbox::inBackoff() const
{
    return !retryAt_.isNull() && clock_.now() < retryAt_;
}

std::deque<Outbox::Entry>::const_iterator Outbox::next() const
{
    const auto waiting = [&](const Entry &entry) { return entry.id != inFlight_; };
    const auto alarm = std::find_if(entries_.begin(), entries_.end(),
        [&](const Entry &entry) { return waiting(entry) && entry.passesBackoff; });
    if (alarm != entries_.end() || inBackoff())
        return alarm;
    return std::find_if(entries_.begin(), entries_.end(), waiting);
}

std::deque<Outbox::Entry>::iterator Outbox::inFlightEntry()
{
    return std::find_if(
        entries_.begin(), entries_.end(), [&](const Entry &entry) { return entry.id == inFlight_; });
}

void Outbox::add(const QueuedSms &sms, bool urgent)
{
    entries_.push_back({nextId_++, {clock_.now(), sms.phoneText, sms.msg}, 0, urgent && inBackoff()});
    store();
}

bool Outbox::hasDue() const
{
    return started_ && next() != entries_.end();
}

bool Outbox::canTake() const
{
    return !inFlight_ && hasDue() && writer_.isDone(lastTicket_);
}

QueuedSms Outbox::take()
{
    const auto entry = next();
    inFlight_ = entry->id;
    return {entry->sms.phoneText, entry->sms.msg};
}

void Outbox::ended(const ExchangeEnd &end)
{
    const auto entry = inFlightEntry();
    inFlight_.reset();
    if (entry == entries_.end())
        return;
    if (end.answered) {
        entries_.erase(entry);
        failuresInRow_ = 0;
        retryAt_ = {};
        retryTimer.stop();
        store();
        return;
    }

    // The gateway fails for them as well: from here on they keep their
    // order with the rest.
    for (Entry &other : entries_)
        other.passesBackoff = false;
    ++entry->failures;
    ++failuresInRow_;
    const QDateTime now = clock_.now();
    retryAt_ = now.addSecs(retryDelay(failuresInRow_, settings_.backoffLimit).count());
    switch (giveUp(entry->sms, now, settings_.giveUpAge, true)) {
    case GiveUp::BadNumber: dropEntry(entry, QStringLiteral("неверный номер")); break;
    case GiveUp::TooOld: dropEntry(entry, tooOld()); break;
    case GiveUp::No:
        if (end.overdue)
            markRepeat(*entry, end.timeoutSeconds);
        panel_.log(QStringLiteral("Повторная отправка №%1 на %2 в %3")
                       .arg(entry->failures)
                       .arg(telephoneDigits(entry->sms.phoneText), retryAt_.toString(u"HH:mm:ss")),
            5);
        break;
    }
    dropTooOld();
    armRetry();
}

void Outbox::markRepeat(Entry &entry, int timeoutSeconds)
{
    // The gateway had the request and did not answer in time: it may have
    // sent the message all the same. It goes again, since an alarm unsent is
    // worse than one told twice, but the telephone can tell the copy.
    panel_.log(QStringLiteral("Шлюз СМС не ответил за %1 с и мог уже отправить сообщение на %2: "
                              "оно уйдёт ещё раз с пометкой \"%3\"")
                   .arg(timeoutSeconds)
                   .arg(telephoneDigits(entry.sms.phoneText), RepeatMark.trimmed()),
        5);
    if (entry.sms.msg.endsWith(RepeatMark))
        return;
    entry.sms.msg += RepeatMark;
    store();
}

void Outbox::armRetry()
{
    if (retryAt_.isNull())
        return;
    const QDateTime now = clock_.now();
    const qint64 limitMs = qint64(settings_.backoffLimit.count()) * 1000;
    // A clock put back must not stretch the wait.
    if (now.msecsTo(retryAt_) > limitMs)
        retryAt_ = now.addMSecs(limitMs);
    retryTimer.start(int(std::max<qint64>(now.msecsTo(retryAt_), 0)));
}

void Outbox::retryDue()
{
    if (retryAt_.isNull())
        return;
    if (inBackoff()) {
        armRetry();
        return;
    }
    dropTooOld();
    if (canTake())
        emit takeable();
}

bool Outbox::dropTooOld()
{
    const QDateTime now = clock_.now();
    bool dropped = false;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->id != inFlight_ && giveUp(entry->sms, now, settings_.giveUpAge, false) == GiveUp::TooOld) {
            dropEntry(entry, tooOld());
            entry = entries_.begin(); // dropEntry erased it
            dropped = true;
        } else {
            ++entry;
        }
    }
    return dropped;
}

QString Outbox::tooOld() const
{
    return QStringLiteral("не отправлено за %1 ч")
        .arg(std::chrono::duration_cast<std::chrono::hours>(settings_.giveUpAge).count());
}

void Outbox::dropEntry(const std::deque<Entry>::iterator &entry, const QString &why)
{
    panel_.log(QStringLiteral("Снято с очереди (%1): ").arg(why) + messageText(entry->sms), 1);
    entries_.erase(entry);
    store();
}

int Outbox::waiting() const
{
    return int(entries_.size()) - (inFlight_ ? 1 : 0);
}

SmsBacklog Outbox::backlog() const
{
    if (entries_.empty())
        return {};
    // By their times: a clock put back may have queued a later one earlier.
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
        [](const Entry &a, const Entry &b) { return a.sms.queued < b.sms.queued; });
    return {int(entries_.size()), oldest->sms.queued};
}

QStringList Outbox::closingLines()
{
    // Unless the file could not be written, they are there at the next start.
    const QString head = writeFailing_
        ? QStringLiteral("Не отправлено: ")
        : QStringLiteral("Не отправлено, остаётся в очереди до следующего запуска: ");
    QStringList lines;
    for (const Entry &entry : entries_)
        if (entry.id != inFlight_)
            lines << head + messageText(entry.sms);
    return lines;
}

} // namespace kvelto::outbox
