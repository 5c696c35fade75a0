// A payload on the MQTT command topic: any bytes. What the log may show of
// it is one short word, never a digit of a code.
#include "fuzz_check.h"
#include "mqtt/remote_command.h"

#include <cstdint>

using namespace kvelto::mqtt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    const RemoteCommand command = parseRemoteCommand(payload);
    const QString &shown = command.shown;
    REQUIRE(shown.size() <= 41, "shown short");
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        const bool word = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool ellipsis = c == QChar(0x2026) && i == shown.size() - 1;
        REQUIRE(word || ellipsis || shown == QStringLiteral("{…}"), "shown is a word, nothing of a code");
    }
    if (command.action == RemoteCommand::Action::ArmAway)
        REQUIRE(shown == QStringLiteral("ARM_AWAY"), "a known command is shown as itself");
    if (command.action == RemoteCommand::Action::Disarm)
        REQUIRE(shown == QStringLiteral("DISARM"), "a known command is shown as itself");
    if (command.code)
        REQUIRE(!command.code->isEmpty(), "an empty code is none");
    return 0;
}
