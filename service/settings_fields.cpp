#include "service/settings_fields.h"

#include "common/codepage.h"
#include "conf/kvelto_conf.h"
#include "core/rules.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

namespace kvelto::service
{

namespace L = settings_layout;

namespace
{

enum class Kind { Integer, Port, Delay, Account, Password, Mode, Phone, Flag };

struct Field {
    QString name;
    Kind kind;
    std::size_t offset;
    bool alwaysOn = false; // a check box the window keeps checked
};

const std::vector<Field> &fields()
{
    static const std::vector<Field> all = [] {
        std::vector<Field> f = {
            {QStringLiteral("FormLeft"), Kind::Integer, L::FormLeft},
            {QStringLiteral("FormTop"), Kind::Integer, L::FormTop},
            {QStringLiteral("LptPort"), Kind::Port, L::LptPort},
            {QStringLiteral("TimeExit"), Kind::Delay, L::TimeExit},
            {QStringLiteral("TimeAlarm"), Kind::Delay, L::TimeAlarm},
            {QStringLiteral("TimeIn"), Kind::Delay, L::TimeIn},
            {QStringLiteral("Login"), Kind::Account, L::Login},
            {QStringLiteral("Password"), Kind::Password, L::Password},
        };
        for (std::size_t k = 0; k < L::INPUTS; ++k)
            f.push_back({QStringLiteral("InpMode%1").arg(k + 1), Kind::Mode, L::InpMode + k});
        f.push_back({QStringLiteral("TestPhone"), Kind::Phone, L::TestPhone});
        for (std::size_t n = 0; n < L::PHONES; ++n)
            f.push_back({QStringLiteral("Phone%1").arg(n + 1), Kind::Phone, L::Phone + n * L::PHONE_FIELD});
        // The columns of the SMS page: arming, disarming, alarm, "Всегда" alarm.
        const char *const columns[L::EVENTS] = {"SmsArming", "SmsDisarming", "SmsAlarm", "SmsAlwaysAlarm"};
        for (std::size_t e = 0; e < L::EVENTS; ++e)
            for (std::size_t n = 0; n < L::PHONES; ++n)
                f.push_back({QString::fromLatin1(columns[e]) + QString::number(n + 1), Kind::Flag,
                    L::SmsTo + e * L::PHONES + n, n == 0 && e < 3});
        return f;
    }();
    return all;
}

// The items of the delay and siren-time boxes, as seconds.
const QStringList DelaySeconds = {"0", "5", "15", "30", "60"};
const QString EmptyPhone = QStringLiteral("(   )   -    ");

std::span<const std::uint8_t> span(const TSettingsBytes &b, std::size_t offset, std::size_t width)
{
    return std::span<const std::uint8_t>(b).subspan(offset, width);
}

std::span<std::uint8_t> span(TSettingsBytes &b, std::size_t offset, std::size_t width)
{
    return std::span<std::uint8_t>(b).subspan(offset, width);
}

QString text(const std::string &chars)
{
    return fromCp1251(chars.data(), qsizetype(chars.size()));
}

std::string chars(const QString &text)
{
    return toCp1251(text).toStdString();
}

// The item text of a delay box for its seconds: "0  Сек", "15 Сек".
QString delayItem(const QString &seconds)
{
    return seconds.leftJustified(2, u' ') + QStringLiteral(" Сек");
}

QString shownValue(const Field &field, const TSettingsBytes &b)
{
    switch (field.kind) {
    case Kind::Integer: return QString::number(readInteger(span(b, field.offset, 4).first<4>()));
    case Kind::Port: return text(readCharacters(span(b, field.offset, L::PORT_CHARS)));
    case Kind::Delay: {
        const std::string stored = readCharacters(span(b, field.offset, L::DELAY_CHARS));
        for (const QString &seconds : DelaySeconds)
            if (stored == chars(delayItem(seconds).left(2)))
                return seconds;
        return text(stored); // not an item: as it is stored
    }
    case Kind::Account: return text(readShortString(span(b, field.offset, L::ACCOUNT_FIELD)));
    case Kind::Password:
        return QString(qsizetype(readShortString(span(b, field.offset, L::ACCOUNT_FIELD)).size()), u'*');
    case Kind::Mode: return ModeText(b[field.offset]);
    case Kind::Phone: {
        const QString stored = text(readShortString(span(b, field.offset, L::PHONE_FIELD)));
        return stored == EmptyPhone ? QString() : stored;
    }
    case Kind::Flag: return field.alwaysOn || readBoolean(b[field.offset]) ? "on" : "off";
    }
    return {};
}

// The text as the window's edit box would hold it, or nothing.
std::optional<std::string> accountText(const QString &value)
{
    if (value.size() > qsizetype(L::ACCOUNT_CAPACITY))
        return std::nullopt;
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    const QByteArray bytes = toCp1251(value);
    if (fromCp1251(bytes) != value) // a character the code page lacks
        return std::nullopt;
    return bytes.toStdString();
}

// "(912)345-6789" for ten digits beginning with 9, in any of the usual
// spellings; the empty box for an empty value.
std::optional<QString> phoneText(const QString &value)
{
    QString digits = value;
    digits.remove(QRegularExpression(QStringLiteral("[()\\- ]")));
    if (digits.isEmpty())
        return EmptyPhone;
    if (digits.size() != 10 || !digits.startsWith(u'9'))
        return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return QStringLiteral("(%1)%2-%3").arg(digits.left(3), digits.mid(3, 3), digits.mid(6));
}

QString writeValue(const Field &field, TSettingsBytes &b, const QString &value)
{
    switch (field.kind) {
    case Kind::Integer: {
        bool ok = false;
        const int number = value.trimmed().toInt(&ok, 10);
        if (!ok)
            return QStringLiteral("a whole number is needed");
        writeInteger(span(b, field.offset, 4).first<4>(), number);
        return {};
    }
    case Kind::Port:
        for (const char *port : {"$3BC", "$378", "$278"})
            if (value.compare(QLatin1String(port), Qt::CaseInsensitive) == 0) {
                writeCharacters(span(b, field.offset, L::PORT_CHARS), port);
                return {};
            }
        return QStringLiteral("the port is $3BC, $378 or $278");
    case Kind::Delay:
        for (const QString &seconds : DelaySeconds)
            if (value == seconds || value == delayItem(seconds)) {
                writeCharacters(span(b, field.offset, L::DELAY_CHARS), chars(delayItem(seconds).left(2)));
                return {};
            }
        return QStringLiteral("the time is 0, 5, 15, 30 or 60 seconds");
    case Kind::Account:
    case Kind::Password:
        if (const auto account = accountText(value)) {
            writeShortString(span(b, field.offset, L::ACCOUNT_FIELD), *account);
            return {};
        }
        return QStringLiteral("at most 16 characters, each a letter, digit or sign of the Windows-1251 "
                              "code page");
    case Kind::Mode:
        for (int code = imEntry; code <= imDisabled; ++code)
            if (value == ModeText(code)) {
                b[field.offset] = std::uint8_t(code);
                return {};
            }
        return QStringLiteral("the mode is Вход, Всегда, Охрана, Снятие, Режим or Отключен");
    case Kind::Phone:
        if (const auto phone = phoneText(value)) {
            writeShortString(span(b, field.offset, L::PHONE_FIELD), chars(*phone));
            return {};
        }
        return QStringLiteral("a telephone number is ten digits beginning with 9, or empty");
    case Kind::Flag: {
        const std::optional<bool> on = flagFromWord(value);
        if (!on)
            return QStringLiteral("on or off");
        if (field.alwaysOn && !*on)
            return QStringLiteral("telephone 1 always gets this message");
        b[field.offset] = writeBoolean(*on);
        return {};
    }
    }
    return {};
}

} // namespace

QStringList showFields(const TSettingsBytes &bytes)
{
    QStringList lines;
    for (const Field &field : fields())
        lines << field.name + u'=' + shownValue(field, bytes);
    return lines;
}

QString setField(TSettingsBytes &bytes, const QString &name, const QString &value)
{
    for (const Field &field : fields()) {
        if (field.name != name)
            continue;
        TSettingsBytes changed = bytes;
        QString refusal = writeValue(field, changed, value);
        if (refusal.isEmpty())
            bytes = changed;
        return refusal;
    }
    return QStringLiteral("no such setting; --show-settings prints the names");
}

TSettingsBytes designBytes()
{
    TSettingsRecord r;
    r.FormLeft = 207;
    r.FormTop = 121;
    r.LptPort = "$278";
    r.TimeExit = "0 ";
    r.TimeAlarm = "5 ";
    r.TimeIn = "5 ";
    r.InpMode.fill(imEntry);
    r.TestPhone = "(999)123-4567";
    r.Phone.fill(chars(EmptyPhone));
    for (std::size_t e = 0; e < 3; ++e)
        r.SmsTo[e][0] = true;
    return encodeSettings(r);
}

} // namespace kvelto::service
