#include "access/code_book.h"

#include "conf/kvelto_conf.h"

namespace kvelto::access
{

bool sameCode(const QByteArray &expected, const QByteArray &given)
{
    // Every byte of the given code is looked at, whatever matched before,
    // so the time taken tells nothing of how much was right.
    unsigned difference = expected.size() == given.size() ? 0U : 1U;
    const qsizetype n = expected.size();
    for (qsizetype i = 0; i < given.size(); ++i) {
        const auto e = n > 0 ? quint8(expected[i % n]) : quint8(0);
        difference |= unsigned(e ^ quint8(given[i]));
    }
    return difference == 0;
}

CodeBook CodeBook::fromConf(const KveltoConf &conf, QStringList &problems)
{
    const QString group = QStringLiteral("users");
    QList<Entry> given;
    for (const QString &name : conf.keys(group))
        given.append({name.trimmed(), conf.text(group + u'/' + name, QString()).toUtf8()});
    const auto refuse = [&problems](const QString &name, const QString &why) {
        problems << QStringLiteral("%1: [users] %2: %3, команды с ним не принимаются")
                        .arg(QString::fromLatin1(CONF_FILE_NAME), name, why);
    };
    CodeBook book;
    for (const Entry &entry : given) {
        // A code two people share names neither of them: both are refused.
        QStringList sharing;
        for (const Entry &other : given)
            if (other.name != entry.name && other.code == entry.code)
                sharing << other.name;
        QString why;
        if (!sharing.isEmpty())
            refuse(entry.name,
                QStringLiteral("такой же код у пользователя %1").arg(sharing.join(QStringLiteral(", "))));
        else if (!book.add(entry.name, entry.code, &why))
            refuse(entry.name, why);
    }
    return book;
}

bool CodeBook::add(const QString &name, const QByteArray &code, QString *why)
{
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!name.isEmpty() && code.size() < ShortestCode)
        return refuse(QStringLiteral("код короче %1 знаков").arg(ShortestCode));
    if (code.isEmpty())
        return refuse(QStringLiteral("код не задан"));
    if (const std::optional<QString> other = holder(code))
        return refuse(other->isEmpty() ? QStringLiteral("такой же код задан для MQTT")
                                       : QStringLiteral("такой же код у пользователя %1").arg(*other));
    entries_.append({name, code});
    return true;
}

std::optional<QString> CodeBook::holder(const QByteArray &given) const
{
    std::optional<QString> found;
    for (const Entry &entry : entries_) {
        const bool same = sameCode(entry.code, given);
        if (same && !found)
            found = entry.name;
    }
    return found;
}

std::optional<QByteArray> CodeBook::codeOf(const QString &name) const
{
    for (const Entry &entry : entries_)
        if (entry.name == name)
            return entry.code;
    return std::nullopt;
}

bool CodeBook::hasTextCode() const
{
    for (const Entry &entry : entries_)
        for (const char c : entry.code)
            if (c < '0' || c > '9')
                return true;
    return false;
}

bool CodeBook::writtenIn(const QByteArray &text) const
{
    for (const Entry &entry : entries_)
        if (!entry.code.isEmpty() && text.contains(entry.code))
            return true;
    return false;
}

QStringList CodeBook::names() const
{
    QStringList names;
    for (const Entry &entry : entries_)
        names << entry.name;
    return names;
}

} // namespace kvelto::access
