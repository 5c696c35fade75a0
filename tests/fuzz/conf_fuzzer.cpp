// Kvelto.conf as the program meets it: any bytes. Every reader of the
// program's keys takes the file; a refused value is one trouble line, and a
// secret's value is never in one.
#include "fuzz_check.h"
#include "arming/arming_settings.h"
#include "conf/kvelto_conf.h"
#include "mqtt/mqtt_settings.h"
#include "outbox/outbox_settings.h"
#include "reports/reports_settings.h"

#include <cstdint>

using namespace kvelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const KveltoConf conf = KveltoConf::fromBytes(bytes);
    const mqtt::MqttSettings mqtt = mqtt::MqttSettings::fromConf(conf);
    mqtt::problemsOf(mqtt);
    ConfReader flags(conf);
    flags.flag(QStringLiteral("wiring_board/show"), true);
    flags.flag(QStringLiteral("guard/restore_after_restart"), false);
    const QStringList lines = conf.problems() + mqtt.refused + outbox::OutboxSettings::read(conf).refused
        + reports::ReportsSettings::read(conf).refused + arming::ArmingSettings::read(conf).refused
        + flags.problems();
    for (const QString &line : lines) {
        REQUIRE(line.startsWith(QStringLiteral("Kvelto.conf"))
                || line.startsWith(QStringLiteral("Файл Kvelto.conf")),
            "a trouble names the file");
        for (const char *secret : {"mqtt/password", "mqtt/code"})
            if (line.contains(QLatin1String(secret)))
                REQUIRE(line.contains(QStringLiteral(": \"*****\", ")), "a secret's value is never shown");
    }
    return 0;
}
