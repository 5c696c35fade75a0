#include "outbox/outbox_file.h"

#include <QStringDecoder>

namespace kvelto::outbox
{

namespace
{

constexpr char kHeader[] = "Kvelto outbox 1";
// Of the lines that could not be read, the log names this many.
constexpr qsizetype ShownDamagedLines = 5;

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
    // Line by line, straight from the bytes: a damaged file of any size
    // costs no more than its own length.
    QList<qsizetype> damaged;
    qsizetype damagedCount = 0;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    qsizetype start = 0;
    for (qsizetype number = 1; start < bytes.size() || number == 1; ++number) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        const QByteArrayView raw(bytes.constData() + start, end - start);
        start = end + 1;
        // Bytes that are not UTF-8 were never written here: damage, not text.
        const QString line = utf8.decode(raw);
        const bool text = !utf8.hasError();
        utf8.resetState();
        if (number == 1) {
            if (!text || line != QLatin1String(kHeader)) {
                decoded.problems << QStringLiteral("первая строка не \"%1\", файл не прочитан").arg(kHeader);
                return decoded;
            }
        } else {
            StoredSms sms;
            if (text && decodeLine(line, sms)) {
                decoded.messages << sms;
            } else {
                if (damaged.size() < ShownDamagedLines)
                    damaged << number;
                ++damagedCount;
            }
        }
        if (last)
            break;
    }
    if (damagedCount == 1) {
        decoded.problems << QStringLiteral("строка %1 не разобрана").arg(damaged.first());
    } else if (damagedCount > 1) {
        QStringList numbers;
        for (const qsizetype number : damaged)
            numbers << QString::number(number);
        QString list = numbers.join(QStringLiteral(", "));
        if (damagedCount > damaged.size())
            list += QStringLiteral(" и ещё %1").arg(damagedCount - damaged.size());
        decoded.problems << QStringLiteral("строки %1 не разобраны").arg(list);
    }
    return decoded;
}

} // namespace kvelto::outbox
