// The settings file when it is short, long, read-only or in the way: the
// start goes on, a failed save is told, and a failed exit save keeps the
// window open.
#include "settingsui_fixture.h"
#include "support/window_access.h"

#include <QDir>

#include <sys/stat.h>

using namespace kvelto;
using namespace kvelto::testing;

namespace
{

class SettingsFileTroubleTest : public SettingsUiTest
{
};

mode_t modeOf(const QString &name)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class Umask
{
public:
    explicit Umask(mode_t mask)
        : previous_(::umask(mask))
    {
    }
    ~Umask() { ::umask(previous_); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t previous_;
};

const QString ExitLine = QStringLiteral("Выход из программы");

} // namespace

TEST_F(SettingsFileTroubleTest, ShortFileWarnsKeepsDesignValuesAndItsBytesAreWrittenBack)
{
    const QByteArray head = fullRecord().left(100);
    writeIni(head);
    auto form = start();
    ASSERT_EQ(boxes(BoxKind::Warning).size(), 1);
    EXPECT_EQ(boxes(BoxKind::Warning)[0].text, LoadFailure);
    EXPECT_EQ(controlsOf(*form)->ComboBoxLPT->currentText(), "$278");
    EXPECT_EQ(controlsOf(*form)->EditLogin->text(), "");
    EXPECT_EQ(controlsOf(*form)->MaskEditTestPhone->maskedText(), "(999)123-4567");
    EXPECT_TRUE(form->Timer1.isActive());

    form->move(1, 2);
    ASSERT_TRUE(form->close());
    QByteArray expected = head + QByteArray(at::Size - head.size(), '\0');
    putInt(expected, at::Left, 1);
    putInt(expected, at::Top, 2);
    EXPECT_EQ(ini(), expected);
}

TEST_F(SettingsFileTroubleTest, LongFileLoadsItsFirstRecordAndASaveCutsIt)
{
    writeIni(fullRecord() + QByteArray(76, 'x'));
    auto form = start();
    EXPECT_TRUE(boxes(BoxKind::Warning).isEmpty());
    EXPECT_EQ(controlsOf(*form)->ComboBoxLPT->currentText(), "$3BC");
    EXPECT_EQ(form->pos(), QPoint(300, 200));
    form->BitBtn2Click();
    const QByteArray file = ini();
    ASSERT_EQ(file.size(), at::Size);
    EXPECT_EQ(file.mid(at::Reserved, 57), reservedPattern());
}

TEST_F(SettingsFileTroubleTest, ReadOnlyFileIsNeverReplaced)
{
    const QByteArray original = fullRecord();
    writeIni(original);
    ASSERT_EQ(::chmod("Kvelto.ini", 0444), 0);

    auto form = start();
    ASSERT_EQ(boxes(BoxKind::Warning).size(), 1);
    EXPECT_EQ(controlsOf(*form)->ComboBoxLPT->currentText(), "$278");

    form->BitBtn2Click();
    const auto errors = boxes(BoxKind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors[0].title.isEmpty());
    EXPECT_TRUE(errors[0].text.contains("Permission denied")) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains(IniName));
    EXPECT_TRUE(form->Timer1.isActive());
    EXPECT_EQ(ini(), original);

    // The file that would not open still holds the user's settings: the
    // close writes nothing over it, says so, and completes.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(ini(), original);
    EXPECT_EQ(modeOf(IniName), 0444u);
    EXPECT_EQ(boxes(BoxKind::Error).size(), 1);
    const QStringList log = logTexts();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.at(log.size() - 3), QStringLiteral("Сохранение настроек при выходе из программы"));
    EXPECT_EQ(log.at(log.size() - 2),
        QStringLiteral("Настройки не записаны: файл Kvelto.ini не удалось открыть при запуске "
                       "(Permission denied)"));
    EXPECT_EQ(log.last(), ExitLine);
    EXPECT_FALSE(form->Timer1.isActive());
}

TEST_F(SettingsFileTroubleTest, AfterAFailedLoadASuccessfulSaveLetsTheCloseWrite)
{
    ASSERT_TRUE(QDir().mkdir(IniName));
    auto form = start();
    ASSERT_EQ(boxes(BoxKind::Warning).size(), 1);
    ASSERT_TRUE(QDir().rmdir(IniName));
    form->BitBtn2Click();
    ASSERT_TRUE(boxes(BoxKind::Error).isEmpty());
    form->move(33, 44);
    ASSERT_TRUE(form->close());
    EXPECT_EQ(intAt(ini(), at::Left), 33);
    EXPECT_EQ(intAt(ini(), at::Top), 44);
    EXPECT_EQ(ini().mid(at::Port, 4), "$278");
}

TEST_F(SettingsFileTroubleTest, SavesLeaveTheFileToItsOwnerOnly)
{
    const Umask umask(022);
    auto form = start();
    form->BitBtn2Click();
    EXPECT_EQ(modeOf(IniName), 0600u);

    ASSERT_EQ(::chmod("Kvelto.ini", 0644), 0);
    ASSERT_TRUE(form->close());
    EXPECT_EQ(modeOf(IniName), 0600u) << "a wider file is narrowed when replaced";
    EXPECT_EQ(QDir().entryList(QDir::Files), QStringList({"Kvelto.ini", "Kvelto.log", "port.bin"}));
}

TEST_F(SettingsFileTroubleTest, FailedExitSaveKeepsTheWindowOpenUntilAnotherClose)
{
    struct Case {
        const char *name;
        std::function<void()> block;
        std::function<void()> unblock;
        QString reason;
    };
    const Case cases[] = {
        {"read-only file",
            [] {
                QFile file(IniName);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.close();
                ASSERT_EQ(::chmod("Kvelto.ini", 0400), 0);
            },
            [] { ASSERT_TRUE(QFile::remove(IniName)); }, "Permission denied"},
        {"folder", [] { ASSERT_TRUE(QDir().mkdir(IniName)); }, [] { ASSERT_TRUE(QDir().rmdir(IniName)); },
            "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(IniName);
        dialogs.shown.clear();
        auto form = start();
        form->move(70, 80);
        c.block();

        EXPECT_FALSE(form->close());
        const auto errors = boxes(BoxKind::Error);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].text.contains(c.reason)) << errors[0].text.toStdString();
        EXPECT_FALSE(logTexts().contains(ExitLine));
        EXPECT_TRUE(form->Timer1.isActive());
        EXPECT_NE(form->port(), nullptr);

        c.unblock();
        EXPECT_TRUE(form->close());
        EXPECT_FALSE(form->Timer1.isActive());
        const QStringList log = logTexts();
        EXPECT_EQ(log.count(QStringLiteral("Сохранение настроек при выходе из программы")), 2);
        EXPECT_EQ(log.last(), ExitLine);
        const QByteArray file = ini();
        ASSERT_EQ(file.size(), at::Size);
        EXPECT_EQ(intAt(file, at::Left), 70);
        EXPECT_EQ(intAt(file, at::Top), 80);
        form.reset();
        ASSERT_TRUE(QFile::remove("Kvelto.log"));
    }
}

TEST_F(SettingsFileTroubleTest, TheStartRemovesWhatKilledSavesLeftBeside)
{
    writeIni(fullRecord());
    // Files as a save names its new file, holding a record and the password.
    for (const char *name : {"Kvelto.ini.Ab12Cd", "Kvelto.ini.zz99ZZ"})
        ASSERT_TRUE(QFile::copy(IniName, QString::fromLatin1(name)));
    ASSERT_TRUE(QFile::copy(IniName, QStringLiteral("Kvelto.ini.copy")));
    const auto form = start();
    EXPECT_EQ(QDir::current().entryList({QStringLiteral("Kvelto.ini*")}, QDir::Files, QDir::Name),
        (QStringList{IniName, QStringLiteral("Kvelto.ini.copy")}));
    EXPECT_EQ(ini(), fullRecord());
}
