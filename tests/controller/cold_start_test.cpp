// A fire loop that is already open when the program starts, on a port whose
// data lines are or are not yet switched to input: held, never an alarm.
#include "app/mainform.h"
#include "support/window_access.h"
#include "settings/settings_file.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "ui_mainform.h"

#include <QFile>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

struct ColdStart {
    const char *name;
    quint8 control; // of port 3 in the file when the program starts
};

void PrintTo(const ColdStart &c, std::ostream *os)
{
    *os << c.name;
}

class ColdStartTest : public WorkDirTest, public ::testing::WithParamInterface<ColdStart>
{
};

} // namespace

TEST_P(ColdStartTest, AnOpenFireLoopIsHeldWithoutAnAlarm)
{
    TSettingsRecord record;
    record.LptPort = "$278";
    record.TimeAlarm = "5 ";
    record.InpMode = {1, 1, 1, 2, 1, 1, 1, 1}; // input 4 "Всегда"
    ASSERT_TRUE(saveSettings(record).ok);
    QByteArray port(24, '\0');
    for (int k = 0; k < 3; ++k) {
        port[8 * k + 2] = char(0x78);
        port[8 * k + 4] = 0x03; // present, bidirectional
    }
    port[16 + 1] = 0x08; // input 4 open
    port[16 + 3] = char(GetParam().control);
    QFile file(path("port.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(port) == 24);
    file.close();

    TForm1 form(environment());
    form.Timer1.stop();
    for (int i = 0; i < 20; ++i)
        form.Timer1Timer();

    EXPECT_EQ(form.SecurityState, stDisarmed);
    EXPECT_TRUE(form.InputLatched[3]);
    EXPECT_EQ(controlsOf(form)->Inp5->brushColor(), QColor(255, 0, 0));
    const QStringList lines = withoutStamps(logFileLines());
    EXPECT_FALSE(lines.contains(QStringLiteral("Тревога"))) << lines.join(u'\n').toStdString();
    EXPECT_EQ(form.smsWaiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(Controller, ColdStartTest,
    ::testing::Values(ColdStart{"DataLinesStillOutputs", 0x00}, ColdStart{"DataLinesAlreadyInputs", 0x2B}),
    [](const auto &info) { return std::string(info.param.name); });
