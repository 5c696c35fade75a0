#include "mqtt/remote_command.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kvelto::mqtt
{

namespace
{

constexpr int ShownLength = 40;

RemoteCommand::Action actionOf(const QString &text)
{
    if (text == QLatin1String("ARM_AWAY"))
        return RemoteCommand::Action::ArmAway;
    if (text == QLatin1String("ARM_HOME"))
        return RemoteCommand::Action::ArmHome;
    if (text == QLatin1String("DISARM"))
        return RemoteCommand::Action::Disarm;
    if (text == QLatin1String("TRIGGER"))
        return RemoteCommand::Action::Trigger;
    return RemoteCommand::Action::Unknown;
}

// Only the command's word is shown, never what follows it: that may be a
// code ("DISARM 731942"), and so may a payload that is no word at all.
QString shownText(const QString &text)
{
    const auto wordChar
        = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
    qsizetype n = 0;
    while (n < text.size() && n < ShownLength && wordChar(text[n]))
        ++n;
    QString shown = text.left(n);
    if (n < text.size())
        shown += QStringLiteral("…");
    return shown;
}

} // namespace

RemoteCommand parseRemoteCommand(const QByteArray &payload)
{
    RemoteCommand command;
    const QByteArray trimmed = payload.trimmed();
    if (!trimmed.startsWith('{')) {
        const QString text = QString::fromUtf8(trimmed);
        command.action = actionOf(text);
        command.shown = shownText(text);
        return command;
    }
    // Whatever else a JSON payload holds may include a code: only its action is shown.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        command.shown = QStringLiteral("{…}");
        return command;
    }
    const QJsonObject object = document.object();
    const QString action = object.value(QStringLiteral("action")).toString();
    command.action = actionOf(action);
    command.shown = action.isEmpty() ? QStringLiteral("{…}") : shownText(action);
    const QJsonValue code = object.value(QStringLiteral("code"));
    if (code.isString() && !code.toString().isEmpty())
        command.code = code.toString().toUtf8();
    return command;
}

} // namespace kvelto::mqtt
