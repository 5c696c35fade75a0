// The guard taken up again after a restart.
#include "app/mainform.h"

void TForm1::restoreGuard(quint8 recordedState, kvelto::ArmMode mode)
{
    EvLog(QStringLiteral("Охрана восстановлена после перезапуска (до перезапуска: %1)")
              .arg(kvelto::stateWords(recordedState)),
        0);
    // Home again only while a bypass is still set: without one it guards all.
    armMode_ = mode == kvelto::ArmMode::Home && homeBypass_ != 0 ? mode : kvelto::ArmMode::Away;
    logArmMode();
    // The state goes first: it is recorded before any message of it leaves.
    enterArmed();
    notifyColumn(
        SmsColumn::Arming, QStringLiteral(" Охрана восстановлена после перезапуска") + armModeWords());
    settle();
}
