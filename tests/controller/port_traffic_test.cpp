// What one tick asks of the port: one read request for all eight lines (the
// data register, with the control register that tells the data lines were
// inputs), one control write, even when an operation inside the tick looks at
// a line again.
#include "app/mainform.h"
#include "support/window_access.h"
#include "support/scripted_system.h"
#include "support/form_fixture.h"
#include "ui_mainform.h"

#include <algorithm>
#include <string>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

// A read request of two pairs: the data register and the control register.
const std::string ReadOfTheLines = "DeviceControl 220050 4";

class PortTrafficTest : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        lptio::TScript script;
        script.DeviceOpens = true;
        auto system = std::make_unique<lptio::ScriptedSystem>(script);
        port = system.get();
        Environment env{&clock, &dialogs, std::move(system), GatewaySettings::at(gatewayHost), {}};
        form = std::make_unique<TForm1>(std::move(env));
        form->Timer1.stop();
    }

    // Register requests of one tick: {reads, writes}.
    std::pair<long, long> tickTraffic()
    {
        port->ClearCalls();
        form->Timer1Timer();
        const auto &calls = port->Calls();
        return {std::count(calls.begin(), calls.end(), ReadOfTheLines),
            std::count(calls.begin(), calls.end(), "DeviceControl 220060 2")};
    }

    lptio::ScriptedSystem *port = nullptr;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(PortTrafficTest, OneReadGivesEveryLineOfTheTick)
{
    Ui::TForm1 *ui = controlsOf(*form);
    ui->ModeIn2->setEditText(QStringLiteral("Всегда"));
    ui->ModeIn3->setEditText(QStringLiteral("Снятие"));
    // Fire loop open, disarming contact open: the fire alarm.
    port->Ports().SetInputs(3, 0x03);
    EXPECT_EQ(tickTraffic(), std::make_pair(1L, 1L));
    ASSERT_EQ(form->SecurityState, stAlwaysAlarm);

    // The disarming contact closes; disarming looks at the fire loop's line
    // again and must see it as this tick read it.
    port->Ports().SetInputs(3, 0x01);
    EXPECT_EQ(tickTraffic(), std::make_pair(1L, 1L));
    EXPECT_EQ(form->SecurityState, stDisarmed);
    EXPECT_TRUE(form->InputLatched[0]);
    EXPECT_EQ(port->Ports().Control(3), 0x2A); // disarmed, the green flash of phase 1
}

TEST_F(PortTrafficTest, DisarmByClickReadsTheLineItHolds)
{
    controlsOf(*form)->ModeIn2->setEditText(QStringLiteral("Всегда"));
    port->Ports().SetInputs(3, 0x01);
    form->Timer1Timer();
    ASSERT_EQ(form->SecurityState, stAlwaysAlarm);
    port->ClearCalls();
    form->ShapeProgModeMouseDown(controlsOf(*form)->ShapeProgMode, Qt::LeftButton);
    const auto &calls = port->Calls();
    // Only the held "Всегда" input needs its line.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), ReadOfTheLines), 1);
    EXPECT_TRUE(form->InputLatched[0]);
}
