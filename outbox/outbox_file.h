#pragma once
// The outbox file: the messages still owed to the gateway, in their order.
// UTF-8 text, a first line naming the format, then one line per message:
// the time it was queued (UTC, ISO 8601), the telephone field's text and the
// message, separated by tabs; a backslash, tab, CR or LF inside a field is
// written as \\, \t, \r or \n.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace kvelto::outbox
{

inline constexpr char OUTBOX_FILE_NAME[] = "Kvelto.outbox";
// Far more than a day of messages; a larger file is damaged, and only its
// beginning is read.
inline constexpr std::size_t LargestOutboxFile = 16 * 1024 * 1024;

struct StoredSms {
    QDateTime queued;
    QString phoneText;
    QString msg;

    bool operator==(const StoredSms &other) const
    {
        return queued == other.queued && phoneText == other.phoneText && msg == other.msg;
    }
};

QByteArray encodeOutbox(const QList<StoredSms> &messages);

struct DecodedOutbox {
    QList<StoredSms> messages; // every line that could be read
    QStringList problems; // one per line that could not, in Russian, for the log
};

// An empty file is an empty outbox.
DecodedOutbox decodeOutbox(const QByteArray &bytes);

} // namespace kvelto::outbox
