#include "arming/attach_arming.h"

#include "arming/arming_settings.h"
#include "arming/held_arming_watch.h"
#include "core/rules.h"

namespace kvelto::arming
{

namespace
{

// The inputs of the bypass that are not "Вход" loops, one line each.
void tellGuardedAllTheSame(AlarmPanel &panel, quint8 bypass)
{
    for (int i = 0; i < 8; ++i) {
        const quint8 mode = panel.inputMode(i);
        if (((bypass >> i) & 1) && mode != imEntry && mode != imDisabled)
            panel.log(
                QStringLiteral("Kvelto.conf: вход %1 из [arm_home] bypass охраняется и в режиме \"дома\": "
                               "его режим \"%2\", а не \"Вход\"")
                    .arg(i + 1)
                    .arg(ModeText(mode)),
                0);
    }
}

} // namespace

AttachedArming attachArming(AlarmPanel &panel, const KveltoConf &conf, Clock &clock)
{
    const ArmingSettings settings = ArmingSettings::read(conf);
    panel.setHomeBypass(settings.homeBypass);
    if (settings.homeBypass != 0)
        QObject::connect(&panel, &AlarmPanel::startedUp, &panel,
            [&panel, bypass = settings.homeBypass] { tellGuardedAllTheSame(panel, bypass); });
    return {settings.refused, new HeldArmingWatch(panel, clock, settings.reportHeldAfter)};
}

} // namespace kvelto::arming
