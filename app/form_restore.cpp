// The guard taken up again after a restart.
#include "app/mainform.h"

void TForm1::restoreGuard(quint8 recordedState)
{
    EvLog(QStringLiteral("Охрана восстановлена после перезапуска (до перезапуска: %1)")
              .arg(kvelto::stateWords(recordedState)),
        0);
    // The state goes first: it is recorded before any message of it leaves.
    enterArmed();
    notifyColumn(SmsColumn::Arming, QStringLiteral(" Охрана восстановлена после перезапуска"));
    settle();
}
