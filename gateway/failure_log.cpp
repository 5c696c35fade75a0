/*
 * Listens to the panel's gatewayFailed signal and writes the reason for each failure back into
 * that panel's own event log, except that a missing gateway is told just once.
 */
#include "gateway/failure_log.h"

namespace kvelto::gateway
{

void attachFailureLog(AlarmPanel &panel)
{
    // The panel outlives its connections; the flag lives in the slot.
    QObject::connect(&panel, &AlarmPanel::gatewayFailed, &panel,
        [&panel, toldNoGateway = false](quint8, bool noGateway, const QString &reason) mutable {
            if (!noGateway) {
                panel.log(QStringLiteral("Шлюз СМС: ") + reason, 5);
                return;
            }
            // Kept between signals by the mutable lambda and never reset; a second
            // attachFailureLog would add a slot with its own flag.
            if (toldNoGateway)
                return;
            toldNoGateway = true;
            panel.log(QStringLiteral("Шлюз СМС не задан, поэтому баланс не известен и сообщения не уходят "
                                     "(они ждут в очереди): укажите host в группе [gateway] файла "
                                     "Kvelto.conf и перезапустите программу"),
                5);
        });
}

} // namespace kvelto::gateway
