#include "smssend/gateway_text.h"

#include "common/codepage.h"

#include <algorithm>
#include <string_view>

namespace kvelto
{

namespace
{

bool isUnreserved(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A byte that URL or query syntax would read as its own.
bool isSyntax(unsigned char c)
{
    static constexpr std::string_view syntax = " \"#%&+<>?\\^`{|}";
    return c < 0x20 || c >= 0x7F || syntax.find(char(c)) != std::string_view::npos;
}

void appendEscape(QByteArray &to, unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    to += '%';
    to += hex[c >> 4];
    to += hex[c & 0x0F];
}

} // namespace

QByteArray EncodeText(const QString &text)
{
    const QByteArray bytes = toCp1251(text);
    QByteArray encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            encoded += char(c);
        else if (c == ' ')
            encoded += '+';
        else
            appendEscape(encoded, c);
    }
    return encoded;
}

std::optional<QByteArray> QueryValue(const QString &text)
{
    const std::optional<QByteArray> bytes = toCp1251Exactly(text);
    if (!bytes)
        return std::nullopt;
    QByteArray value;
    value.reserve(bytes->size() * 3);
    for (const char ch : *bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (isSyntax(c))
            appendEscape(value, c);
        else
            value += char(c);
    }
    return value;
}

namespace
{

// Letters and digits of any script: bytes of a word in code page 1251 or
// UTF-8 alike.
bool isWordByte(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

bool isDigitByte(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the bytes at [from, to) of text run on into the byte at `at` on
// one side (step -1: before, +1: after): a letter or digit joined to a
// letter or digit, or a digit to a number's point or comma and its digits.
bool runsOn(const QByteArray &text, qsizetype edge, qsizetype step)
{
    const qsizetype at = edge + step;
    if (at < 0 || at >= text.size() || !isWordByte(text[edge]))
        return false;
    if (isWordByte(text[at]))
        return true;
    const qsizetype beyond = at + step;
    return isDigitByte(text[edge]) && (text[at] == '.' || text[at] == ',') && beyond >= 0
        && beyond < text.size() && isDigitByte(text[beyond]);
}

// Each byte that a query would escape as %XX, in upper or lower case hex;
// all: every byte but letters and digits; plus: a space as '+'.
QByteArray escaped(const QByteArray &bytes, bool all, bool plus, bool lower)
{
    const char *hex = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' && plus) {
            out += '+';
        } else if (all ? !(isWordByte(ch) && c < 0x80) : isSyntax(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

// The forms the password may come back in: as typed in either code page
// (a gateway may answer in UTF-8), and as a query value escaped in the ways
// servers escape, longest first so that none is left half masked.
QList<QByteArray> passwordForms(const QString &password)
{
    QList<QByteArray> forms;
    for (const QByteArray &bytes : {toCp1251(password), password.toUtf8()}) {
        forms << bytes;
        for (const bool all : {false, true})
            for (const bool plus : {false, true})
                for (const bool lower : {false, true})
                    forms << escaped(bytes, all, plus, lower);
    }
    std::sort(forms.begin(), forms.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

} // namespace

QByteArray MaskPassword(QByteArray answer, const QString &password, bool cut)
{
    if (password.isEmpty())
        return answer;
    const QList<QByteArray> forms = passwordForms(password);
    for (const QByteArray &form : forms) {
        QByteArray masked;
        qsizetype from = 0;
        for (qsizetype at = answer.indexOf(form); at >= 0; at = answer.indexOf(form, at + 1)) {
            if (at < from)
                continue;
            const qsizetype end = at + form.size();
            // Where the password's digits are only part of a longer word or
            // number (a balance of 150.50 for a password of 5), nothing came
            // back of it: the answer is left as it is.
            if (runsOn(answer, at, -1) || runsOn(answer, end - 1, +1))
                continue;
            masked += QByteArrayView(answer).sliced(from, at - from);
            masked += PasswordMask;
            from = end;
        }
        if (from > 0) {
            masked += QByteArrayView(answer).sliced(from);
            answer = masked;
        }
    }
    if (cut) {
        qsizetype dropped = 0;
        for (const QByteArray &form : forms)
            for (qsizetype n = form.size() - 1; n > dropped; --n)
                if (answer.endsWith(form.left(n)))
                    dropped = n;
        answer.chop(dropped);
    }
    return answer;
}

QString ShownAnswer(QByteArray answer, bool cut, const QStringList &passwords)
{
    for (const QString &password : passwords)
        answer = MaskPassword(answer, password, cut);
    QString text = fromCp1251(answer);
    if (text.size() > ShownAnswerChars) {
        text.truncate(ShownAnswerChars);
        cut = true;
    }
    if (cut)
        text += QStringLiteral("… [ответ обрезан]");
    return text;
}

} // namespace kvelto
