#include "web/outside_commands.h"

#include "core/rules.h"

#include <iterator>

namespace kvelto::web
{

namespace
{

const CommandRow Rows[] = {
    {OutsideCommand::ArmAway, "arm_away", "Команда постановки на охрану",
        [](quint8 state) { return state == stDisarmed; }, "охрана уже включается или включена",
        [](AlarmPanel &panel, const QString &) { return panel.arm(ArmMode::Away); }},
    {OutsideCommand::ArmHome, "arm_home", "Команда постановки на охрану (дома)",
        [](quint8 state) { return state == stDisarmed; }, "охрана уже включается или включена",
        [](AlarmPanel &panel, const QString &) { return panel.arm(ArmMode::Home); }},
    {OutsideCommand::Disarm, "disarm", "Команда снятия с охраны",
        [](quint8 state) { return state != stDisarmed; }, "система уже без охраны",
        [](AlarmPanel &panel, const QString &) { return panel.disarm(); }},
    // A panic raises the alarm in every state, as an "Всегда" loop does.
    {OutsideCommand::Trigger, "trigger", "Команда тревоги", [](quint8) { return true; }, "",
        [](AlarmPanel &panel, const QString &user) {
            panel.raiseAlarm(QStringLiteral("веб-панель, ") + user);
            return true;
        }},
};

} // namespace

const CommandRow *commandRow(const QByteArray &action)
{
    for (const CommandRow &row : Rows)
        if (action == row.action)
            return &row;
    return nullptr;
}

const CommandRow &commandRow(OutsideCommand command)
{
    for (const CommandRow &row : Rows)
        if (row.command == command)
            return row;
    return *std::begin(Rows);
}

} // namespace kvelto::web
