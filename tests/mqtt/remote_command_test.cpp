// Commands from the command topic: plain words or Home Assistant's JSON.
#include "mqtt/remote_command.h"

#include <gtest/gtest.h>

using namespace kvelto::mqtt;
using Action = RemoteCommand::Action;

TEST(RemoteCommand, PlainAndJsonPayloads)
{
    const struct {
        const char *payload;
        Action action;
        const char *code; // nullptr: none
        const char *shown;
    } cases[] = {
        {"ARM_AWAY", Action::ArmAway, nullptr, "ARM_AWAY"},
        {"DISARM", Action::Disarm, nullptr, "DISARM"},
        {" DISARM\n", Action::Disarm, nullptr, "DISARM"},
        {"disarm", Action::Unknown, nullptr, "disarm"},
        {"ARM_HOME", Action::ArmHome, nullptr, "ARM_HOME"},
        {R"({"action":"TRIGGER","code":"1234"})", Action::Trigger, "1234", "TRIGGER"},
        {R"({"action":"ARM_HOME","code":"1234"})", Action::ArmHome, "1234", "ARM_HOME"},
        {"", Action::Unknown, nullptr, ""},
        {R"({"action":"ARM_AWAY","code":"1234"})", Action::ArmAway, "1234", "ARM_AWAY"},
        {R"({"action":"DISARM","code":"0007"})", Action::Disarm, "0007", "DISARM"},
        {R"({"action":"DISARM"})", Action::Disarm, nullptr, "DISARM"},
        {R"({"action":"DISARM","code":""})", Action::Disarm, nullptr, "DISARM"},
        {R"({"action":"DISARM","code":1234})", Action::Disarm, nullptr, "DISARM"},
        {R"({"action":"ARM_NIGHT","code":"1234"})", Action::Unknown, "1234", "ARM_NIGHT"},
        {R"({"code":"1234"})", Action::Unknown, "1234", "{…}"},
        {R"({"action":"DISARM","code":"12)", Action::Unknown, nullptr, "{…}"},
        {"[1,2]", Action::Unknown, nullptr, "…"},
        // Whatever follows the word may be a code, and is never shown.
        {"DISARM 731942", Action::Unknown, nullptr, "DISARM…"},
        {"731942", Action::Unknown, nullptr, "…"},
        {R"({"action":"DISARM 731942"})", Action::Unknown, nullptr, "DISARM…"},
    };
    for (const auto &c : cases) {
        const RemoteCommand command = parseRemoteCommand(QByteArray(c.payload));
        EXPECT_EQ(command.action, c.action) << c.payload;
        EXPECT_EQ(command.code.has_value(), c.code != nullptr) << c.payload;
        if (c.code && command.code) {
            EXPECT_EQ(*command.code, QByteArray(c.code)) << c.payload;
        }
        EXPECT_EQ(command.shown, QString::fromUtf8(c.shown)) << c.payload;
    }
}

TEST(RemoteCommand, ShownTextIsOneShortLine)
{
    const RemoteCommand forged = parseRemoteCommand("ARM\r\n16.12.2026  03:20:14 - Снятие с охраны");
    EXPECT_EQ(forged.action, Action::Unknown);
    EXPECT_FALSE(forged.shown.contains(u'\n'));
    EXPECT_FALSE(forged.shown.contains(u'\r'));
    EXPECT_EQ(forged.shown, QStringLiteral("ARM…"));
    const RemoteCommand longOne = parseRemoteCommand(QByteArray(500, 'A'));
    EXPECT_EQ(longOne.shown, QString(40, u'A') + QStringLiteral("…"));
}
