// A fire loop that is already open when the program starts, on a port whose
// data lines are or are not yet switched to input, that cannot switch them
// (its box waits for OK while the tick runs), or behind a driver that cannot
// be reached: held, never an alarm, and nothing of a start that has not
// finished is logged, sent or left in the outbox for the next start.
#include "app/mainform.h"
#include "common/durable_writer.h"
#include "conf/kvelto_conf.h"
#include "outbox/attach_outbox.h"
#include "reports/attach_reports.h"
#include "settings/settings_file.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "support/scripted_system.h"
#include "support/window_access.h"
#include "ui_mainform.h"

#include <QFile>
#include <QSignalSpy>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

struct ColdStart {
    const char *name;
    quint8 control; // of port 3 in the file when the program starts
    quint8 flags = lptio::PORT_FLAG_PRESENT | lptio::PORT_FLAG_BIDIR; // of port 3
    // The data latch: what a port that cannot switch its data lines reads.
    quint8 latch = 0x00;
    bool driverFails = false; // the port is reached through a driver that is not there
};

void PrintTo(const ColdStart &c, std::ostream *os)
{
    *os << c.name;
}

class ColdStartTest : public WorkDirTest, public ::testing::WithParamInterface<ColdStart>
{
protected:
    // The port file with port 3 as the row has it and input 4 open.
    void writePortFile(const ColdStart &row)
    {
        QByteArray port(24, '\0');
        for (int k = 0; k < 3; ++k) {
            port[8 * k + 2] = char(0x78);
            port[8 * k + 4] = char(lptio::PORT_FLAG_PRESENT | lptio::PORT_FLAG_BIDIR);
        }
        port[16 + 0] = char(row.latch);
        port[16 + 1] = 0x08; // input 4 open
        port[16 + 3] = char(row.control);
        port[16 + 4] = char(row.flags);
        QFile file(path("port.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(port) == 24);
    }

    // The window with the outbox and the trouble reports as the program
    // attaches them; while a box of the start-up is open the tick runs,
    // as a modal box lets it.
    std::unique_ptr<TForm1> start(const ColdStart &row)
    {
        Environment env = environment();
        if (row.driverFails) {
            lptio::TScript script; // a system of the NT family, the device missing
            script.ManagerRefused = true;
            env.portSystem = std::make_unique<lptio::ScriptedSystem>(script);
        }
        env.attach = [this](TForm1 &window) {
            starting = &window;
            queued = std::make_unique<QSignalSpy>(&window, &TForm1::smsQueued);
            outbox::attachOutbox(window.panel(), conf, writer, clock, dir.path());
            reports::attachReports(window.panel(), conf, clock);
        };
        dialogs.onShow = [this] {
            if (starting->Timer1.isActive())
                for (int i = 0; i < 30; ++i)
                    starting->Timer1Timer();
        };
        return std::make_unique<TForm1>(std::move(env));
    }

    const KveltoConf conf = KveltoConf::fromBytes({});
    DurableWriter writer;
    TForm1 *starting = nullptr;
    std::unique_ptr<QSignalSpy> queued;
};

} // namespace

TEST_P(ColdStartTest, AnOpenFireLoopIsHeldWithoutAnAlarm)
{
    const ColdStart &row = GetParam();
    TSettingsRecord record;
    record.LptPort = "$278";
    record.TimeAlarm = "5 ";
    record.InpMode = {1, 1, 1, 2, 1, 1, 1, 1}; // input 4 "Всегда"
    ASSERT_TRUE(saveSettings(record).ok);
    ASSERT_NO_FATAL_FAILURE(writePortFile(row));

    {
        const std::unique_ptr<TForm1> form = start(row);
        const bool boxOpen = std::any_of(dialogs.shown.begin(), dialogs.shown.end(),
            [](const ShownBox &box) { return box.title == QStringLiteral("Не доступен EPP режим "); });
        // A start without a port shows its one box and no other.
        EXPECT_EQ(
            boxOpen, !row.driverFails && row.flags != (lptio::PORT_FLAG_PRESENT | lptio::PORT_FLAG_BIDIR));
        EXPECT_EQ(form->terminatedAtStart(), row.driverFails);
        EXPECT_EQ(form->SecurityState, stDisarmed);
        if (!row.driverFails) {
            form->Timer1.stop();
            for (int i = 0; i < 20; ++i)
                form->Timer1Timer();
            EXPECT_EQ(form->SecurityState, stDisarmed);
            EXPECT_TRUE(form->InputLatched[3]);
            EXPECT_EQ(controlsOf(*form)->Inp5->brushColor(), QColor(255, 0, 0));
        }
        EXPECT_EQ(form->smsWaiting(), 0);
        EXPECT_EQ(queued->size(), 0);
    }
    const QStringList lines = withoutStamps(logFileLines());
    EXPECT_FALSE(lines.contains(QStringLiteral("Тревога"))) << lines.join(u'\n').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("Порт $278 не отвечает"))) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(writer.waitUntilDone(10000));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Kvelto.outbox"))));
}

INSTANTIATE_TEST_SUITE_P(Controller, ColdStartTest,
    ::testing::Values(ColdStart{"DataLinesStillOutputs", 0x00}, ColdStart{"DataLinesAlreadyInputs", 0x2B},
        ColdStart{"DataLinesCannotSwitchWhileTheBoxWaits", 0x00, lptio::PORT_FLAG_PRESENT, 0x08},
        ColdStart{
            "DriverCannotBeReached", 0x00, lptio::PORT_FLAG_PRESENT | lptio::PORT_FLAG_BIDIR, 0x00, true}),
    [](const auto &info) { return std::string(info.param.name); });
