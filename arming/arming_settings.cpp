#include "arming/arming_settings.h"

#include "core/rules.h"

namespace kvelto::arming
{

std::optional<quint8> inputBits(const QString &text)
{
    const std::optional<QList<int>> inputs = numberList(text, 8);
    if (!inputs)
        return std::nullopt;
    quint8 bits = 0;
    for (const int input : *inputs)
        bits |= quint8(1u << (input - 1));
    return bits;
}

ArmingSettings ArmingSettings::read(const KveltoConf &conf)
{
    ConfReader keys(conf);
    ArmingSettings settings;
    const QString bypassKey = QStringLiteral("arm_home/bypass");
    const QString bypass = keys.text(bypassKey, QString());
    if (!bypass.trimmed().isEmpty()) {
        if (const std::optional<quint8> bits = inputBits(bypass))
            settings.homeBypass = *bits;
        else
            keys.refuse(bypassKey, bypass, QStringLiteral("выключено"));
    }
    settings.reportHeldAfter
        = keys.integer(QStringLiteral("arming/report_held_after"), settings.reportHeldAfter, 0, 24 * 60 * 60);
    settings.refused = keys.problems();
    return settings;
}

} // namespace kvelto::arming
