// Why the gateway gave no answer, as the event log tells it.
#include "gateway/failure_log.h"

#include "support/fake_panel.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using kvelto::testing::FakePanel;

namespace
{

TEST(GatewayFailureLog, EachFailureGetsItsReasonAndAMissingGatewayOneLineARun)
{
    FakePanel panel;
    kvelto::gateway::attachFailureLog(panel);
    emit panel.gatewayFailed(1, true, u"шлюз не задан"_qs);
    emit panel.gatewayFailed(3, true, u"шлюз не задан"_qs);
    emit panel.gatewayFailed(3, false, u"имя gw.example не найдено"_qs);
    emit panel.gatewayFailed(3, false, u"имя gw.example не найдено"_qs);
    emit panel.gatewayFailed(1, true, u"шлюз не задан"_qs);
    const QString noGateway
        = u"Шлюз СМС не задан, поэтому баланс не известен и сообщения не уходят (они ждут "
          "в очереди): укажите host в группе [gateway] файла Kvelto.conf и "
          "перезапустите программу"_qs;
    EXPECT_EQ(panel.logged,
        (QStringList{noGateway, u"Шлюз СМС: имя gw.example не найдено"_qs,
            u"Шлюз СМС: имя gw.example не найдено"_qs}));
}

} // namespace
