#pragma once
// Why the gateway gave no answer, in the event log: one line
// "Шлюз СМС: <reason>" after each "Ошибка в режиме N", and with no gateway
// set at all one line in plain words, once a run.

#include "panel/alarm_panel.h"

namespace kvelto::gateway
{

void attachFailureLog(AlarmPanel &panel);

} // namespace kvelto::gateway
