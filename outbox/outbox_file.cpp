#include "outbox/outbox_file.h"

namespace kvelto::outbox
{

namespace
{

constexpr char kHeader[] = "Kvelto outbox 1";

QString escaped(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        default: out += c;
        }
    }
    return out;
}

// False for a backslash before anything but the four escapes, or at the end.
bool unescaped(const QString &field, QString &out)
{
    out.clear();
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size())
            return false;
        switch (field[i].unicode()) {
        case u'\\': out += u'\\'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'n': out += u'\n'; break;
        default: return false;
        }
    }
    return true;
}

bool decodeLine(const QString &line, StoredSms &sms)
{
    const QStringList fields = line.split(u'\t');
    if (fields.size() != 3)
        return false;
    sms.queued = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
    return sms.queued.isValid() && unescaped(fields[1], sms.phoneText) && unescaped(fields[2], sms.msg);
}

} // namespace

QByteArray encodeOutbox(const QList<StoredSms> &messages)
{
    QString text = QString::fromLatin1(kHeader) + u'\n';
    for (const StoredSms &sms : messages)
        text += sms.queued.toUTC().toString(Qt::ISODateWithMs) + u'\t' + escaped(sms.phoneText) + u'\t'
            + escaped(sms.msg) + u'\n';
    return text.toUtf8();
}

DecodedOutbox decodeOutbox(const QByteArray &bytes)
{
    DecodedOutbox decoded;
    if (bytes.isEmpty())
        return decoded;
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (lines.first() != QLatin1String(kHeader)) {
        decoded.problems << QStringLiteral("первая строка не \"%1\", файл не прочитан").arg(kHeader);
        return decoded;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The file ends with a line end: the text after it is empty.
        if (lines[i].isEmpty() && i == lines.size() - 1)
            break;
        StoredSms sms;
        if (decodeLine(lines[i], sms))
            decoded.messages << sms;
        else
            decoded.problems << QStringLiteral("строка %1 не разобрана").arg(i + 1);
    }
    return decoded;
}

} // namespace kvelto::outbox
