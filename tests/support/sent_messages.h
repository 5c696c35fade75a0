#pragma once
// What a gateway's send requests carried, read back from their targets.

#include "common/codepage.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace kvelto::testing
{

struct SentMessage {
    QString phones; // as the gateway got it, "79123456789"
    QString text; // the message, stamp included

    // "phones|text after the 20-character stamp"
    QString withoutStamp() const { return phones + u'|' + text.mid(20); }
};

// Nothing for a target that is not a send request.
inline std::optional<SentMessage> sentMessage(const std::string &requestTarget)
{
    const QByteArray target = QByteArray::fromStdString(requestTarget);
    if (!target.startsWith("/sys/send.php?"))
        return std::nullopt;
    const qsizetype phones = target.indexOf("&phones=");
    const qsizetype mes = target.indexOf("&mes=");
    if (phones < 0 || mes < phones)
        return std::nullopt;
    QByteArray text = target.mid(mes + 5);
    text.replace('+', ' ');
    return SentMessage{QString::fromLatin1(target.mid(phones + 8, mes - phones - 8)),
        fromCp1251(QByteArray::fromPercentEncoding(text))};
}

} // namespace kvelto::testing
