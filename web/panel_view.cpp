#include "web/panel_view.h"

#include <QJsonArray>

namespace kvelto::web
{

namespace
{

QJsonObject lamp(bool on, const char *onColour, const char *offColour)
{
    return QJsonObject{{"on", on}, {"colour", QLatin1String(on ? onColour : offColour)}};
}

QJsonValue maybe(const std::optional<bool> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString stateColour(quint8 state)
{
    switch (state) {
    case stDisarmed: return QStringLiteral("#00ff00"); // lime
    case stExitDelay: return QStringLiteral("#00ffff"); // aqua
    case stArmed: return QStringLiteral("#ff0000"); // red
    case stEntryDelay: return QStringLiteral("#ffff00"); // yellow
    case stAlarm:
    case stAlwaysAlarm: return QStringLiteral("#ff00ff"); // fuchsia
    default: return QStringLiteral("#c0c0c0");
    }
}

QJsonObject toJson(const PanelView &view, const QDateTime &now)
{
    QJsonArray inputs;
    for (int i = 0; i < 8; ++i) {
        const quint8 mode = view.modes[size_t(i)];
        inputs.append(QJsonObject{
            {"number", i + 1},
            {"mode", ModeText(mode)},
            {"enabled", mode != imDisabled},
            {"open", bool((view.lines >> i) & 1)},
            {"held", bool((view.latches >> i) & 1)},
        });
    }
    QJsonObject outbox{{"waiting", view.outboxWaiting}};
    if (view.outboxWaiting > 0 && view.outboxOldest.isValid())
        outbox.insert("oldestSeconds", qMax<qint64>(0, view.outboxOldest.secsTo(now)));
    QJsonArray leftOut;
    for (int i = 0; i < 8; ++i)
        if ((view.leftOut >> i) & 1)
            leftOut.append(i + 1);
    return QJsonObject{
        {"state", view.state},
        {"stateWords", view.stateWords},
        {"armMode", view.armedHome ? "home" : "away"},
        {"leftOut", leftOut},
        {"armHome", view.homeBypass != 0},
        {"trigger", view.triggerOffered},
        {"colour", stateColour(view.state)},
        {"countdown", view.countdown},
        {"inputs", inputs},
        {"siren", lamp(view.siren, "#ff00ff", "#800080")}, // fuchsia / purple, as the window
        {"red", lamp(view.red, "#ff0000", "#800000")}, // red / maroon
        {"green", lamp(view.green, "#00ff00", "#008000")}, // lime / green
        {"balance", view.balance},
        {"trouble",
            QJsonObject{
                {"port", view.portFailing},
                {"gateway", maybe(view.gatewayDown)},
                {"broker",
                    maybe(view.brokerConnected ? std::optional(!*view.brokerConnected) : std::nullopt)},
            }},
        {"outbox", outbox},
    };
}

} // namespace kvelto::web
