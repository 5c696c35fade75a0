// The port connection across the window's life: a driver that cannot be
// reached at start, a connection that is not ready, and no port access once
// the window is closed.
#include "app/mainform.h"
#include "support/window_access.h"
#include "support/scripted_system.h"
#include "support/form_fixture.h"
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "ui_mainform.h"

#include <QComboBox>
#include <QFile>

using namespace kvelto;
using namespace kvelto::testing;
using namespace lptio;

namespace
{

class PortStartupTest : public WorkDirTest
{
protected:
    // The window on a scripted system the test keeps a view of.
    std::unique_ptr<TForm1> start(const TScript &script)
    {
        auto owned = std::make_unique<ScriptedSystem>(script);
        system = owned.get();
        return std::make_unique<TForm1>(
            Environment{&clock, &dialogs, std::move(owned), GatewaySettings::at(gatewayHost), {}});
    }
    ScriptedSystem *system = nullptr;
};

TScript driverUnreachable()
{
    TScript script; // NT family, device missing
    script.ManagerRefused = true;
    return script;
}

// Whether wanted occurs in lines in this order, other lines allowed between.
bool inOrder(const QStringList &lines, const QStringList &wanted)
{
    qsizetype at = 0;
    for (const QString &line : wanted) {
        at = lines.indexOf(line, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

} // namespace

TEST_F(PortStartupTest, UnreachableDriverIsLoggedAndShownWithTheCodeOfTheLastOpen)
{
    // Each way the second open can come to fail. The first two leave another
    // code behind between the opens (access denied, module not found); the
    // one shown must still be the last open's.
    TScript noLibrary;
    noLibrary.LibraryLoads = false;
    TScript deviceNeverComes;
    deviceNeverComes.DeviceAfterStart = false;
    const std::pair<const char *, TScript> cases[] = {
        {"manager refused", driverUnreachable()},
        {"no service library", noLibrary},
        {"service started, no device", deviceNeverComes},
    };
    for (const auto &[name, script] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(QStringLiteral("Kvelto.log"));
        dialogs.shown.clear();
        const QString error = QStringLiteral("Ошибка при создании объекта Lpt,  драйвер ERROR,  код = %1")
                                  .arg(SCRIPT_FILE_NOT_FOUND);
        {
            auto form = start(script);
            EXPECT_FALSE(form->port()->IsReady());
            EXPECT_TRUE(form->terminatedAtStart());
            // One box, though no settings file is there either and the port
            // cannot switch its data lines: it says what to do.
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(dialogs.shown[0].kind, BoxKind::Error);
            EXPECT_EQ(dialogs.shown[0].title, "ERROR");
            EXPECT_TRUE(dialogs.shown[0].text.startsWith(error + QStringLiteral("\n\n")));
            EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("kvelto --virtual-port port.bin")))
                << dialogs.shown[0].text.toStdString();
            // A terminated start ends without the close sequence.
            form->close();
        }
        const QStringList lines = withoutStamps(logFileLines());
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines.mid(0, 4),
            QStringList({QStringLiteral("Запуск программы"), QStringLiteral("Создание объекта Lpt"), error,
                QStringLiteral("Создан объект Lpt")}));
        EXPECT_TRUE(inOrder(lines.mid(4),
            {QStringLiteral("Получение настроек из файла конфигурации"),
                QStringLiteral("Включен режим входа в регистре данных"),
                QStringLiteral("Начало соединения с сервером")}))
            << lines.join(u'|').toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("Сохранение настроек при выходе из программы")));
        EXPECT_FALSE(lines.contains(QStringLiteral("Выход из программы")));
        EXPECT_FALSE(QFile::exists(QStringLiteral("Kvelto.ini")));
    }
}

TEST_F(PortStartupTest, ANotReadyPortReadsClosedCannotSwitchAndFindsNoPort)
{
    auto form = start(driverUnreachable());
    ASSERT_FALSE(form->port()->IsReady());
    // Every line of every port high: a read that reached them would say so.
    for (int k = 1; k <= 3; ++k) {
        system->Ports().SetInputs(k, 0xFF);
        system->Ports().Write(static_cast<std::uint8_t>(k << 4 | REG_CONTROL), CTRL_BIDIR);
    }
    for (const char *port : {"$3BC", "$378", "$278"}) {
        controlsOf(*form)->ComboBoxLPT->setEditText(QString::fromLatin1(port));
        for (int input = 1; input <= 8; ++input)
            EXPECT_FALSE(form->ReadInput(input)) << port << " " << input;
        EXPECT_FALSE(form->ReadInp2());
        EXPECT_FALSE(form->ReadInp9());
        EXPECT_FALSE(form->IsDataInputMode()) << port;
    }
    dialogs.shown.clear();
    form->ToggleDataInputMode();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, BoxKind::Information);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Не доступен EPP режим "));
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(system->Ports().Control(k), CTRL_BIDIR);

    form->Button1Click();
    EXPECT_EQ(controlsOf(*form)->ComboBoxLPT->count(), 0);
    EXPECT_EQ(controlsOf(*form)->ComboBoxLPT->currentText(), "");
    // Nothing of it reached the system.
    for (const std::string &call : system->Calls())
        EXPECT_NE(call.rfind("DeviceControl", 0), 0u) << call;
}

TEST_F(PortStartupTest, NoTickReachesThePortAfterClose)
{
    TScript script;
    script.DeviceOpens = true;
    auto form = start(script);
    ASSERT_TRUE(form->port()->IsReady());
    ASSERT_TRUE(form->Timer1.isActive());
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->Timer1.isActive());
    ASSERT_FALSE(system->Calls().empty());
    EXPECT_EQ(system->Calls().back(), "CloseDevice");
    const auto callsAtClose = system->Calls().size();
    for (int tick = 0; tick < 12; ++tick)
        form->Timer1Timer();
    EXPECT_EQ(system->Calls().size(), callsAtClose);
}

TEST_F(PortStartupTest, NoTickChangesTheVirtualPortAfterClose)
{
    auto form = std::make_unique<TForm1>(environment());
    form->close();
    wiring().Write(PORT_LPT3 | REG_CONTROL, 0x0F);
    for (int tick = 0; tick < 12; ++tick)
        form->Timer1Timer();
    EXPECT_EQ(wiring().Control(3), 0x0F);
}
