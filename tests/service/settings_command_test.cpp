// --show-settings and --set through the built program: round trips, the
// refused values that leave the file byte for byte as it was, and the files
// it will not touch.
#include "support/log_reader.h"
#include "support/qt_print.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvelto::testing;

namespace
{

class SettingsCommand : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid() && elsewhere.isValid()); }

    // The program started from another folder, its own named with --dir.
    CommandOutcome run(const QStringList &arguments)
    {
        return runCommand(
            QStringLiteral(KVELTO_PROGRAM), elsewhere.path(), QStringList{"--dir", dir.path()} + arguments);
    }

    CommandOutcome set(const QStringList &assignments) { return run(QStringList{"--set"} + assignments); }

    // The NAME=VALUE lines --show-settings prints.
    QStringList shown()
    {
        const CommandOutcome show = run({"--show-settings"});
        EXPECT_EQ(show.exitCode, 0) << show.errors.toStdString();
        QStringList lines;
        for (const QString &line : show.out.split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(u'#'))
                lines << line;
        return lines;
    }

    QString settingsPath() const { return dir.filePath("Kvelto.ini"); }
    QByteArray settings() const { return fileBytes(settingsPath()); }
    void writeSettings(const QByteArray &bytes)
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat st = {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
};

TEST_F(SettingsCommand, AFirstSetStartsFromTheDesignValuesAndShowReadsItBack)
{
    const CommandOutcome first = run({"--show-settings"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_TRUE(first.out.startsWith("# no Kvelto.ini in ")) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("\nTimeAlarm=5\n"));
    EXPECT_FALSE(QFile::exists(settingsPath()));

    const CommandOutcome made = set({"Login=дом", "Password=тайное слово", "Phone1=(912)345-6789",
        "InpMode3=Всегда", "TimeExit=15 Сек", "SmsAlwaysAlarm1=on", "LptPort=$378"});
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    EXPECT_EQ(settings().size(), 224);
    EXPECT_EQ(modeOf(settingsPath()), 0600u);

    const QStringList lines = shown();
    for (const char *line :
        {"FormLeft=207", "FormTop=121", "LptPort=$378", "TimeExit=15", "TimeIn=5", "Login=дом",
            "Password=************", "InpMode1=Вход", "InpMode3=Всегда", "TestPhone=(999)123-4567",
            "Phone1=(912)345-6789", "Phone2=", "SmsArming1=on", "SmsAlwaysAlarm1=on", "SmsAlwaysAlarm2=off"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    EXPECT_FALSE(lines.join(u'\n').contains("тайное"));

    // Setting every shown value again, in one go, changes not a byte.
    const QByteArray before = settings();
    QStringList again;
    for (const QString &line : lines)
        if (!line.startsWith("Password="))
            again << line;
    const CommandOutcome same = set(again);
    ASSERT_EQ(same.exitCode, 0) << same.errors.toStdString();
    EXPECT_EQ(settings(), before);
}

TEST_F(SettingsCommand, AChangeKeepsEveryByteItDoesNotTouch)
{
    // A record from elsewhere: junk behind the texts and in the reserved
    // bytes, Booleans other than 1, and bytes past the record.
    QByteArray bytes(300, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(0x41 + i % 23);
    bytes[18] = 2; // Login "VW" with junk behind it
    bytes[35] = 0; // no password
    bytes[118] = 13;
    writeSettings(bytes);
    ::chmod(QFile::encodeName(settingsPath()).constData(), 0644);

    const CommandOutcome changed = set({"Login=abc", "InpMode2=Режим"});
    ASSERT_EQ(changed.exitCode, 0) << changed.errors.toStdString();
    const QByteArray after = settings();
    ASSERT_EQ(after.size(), bytes.size());
    for (int i = 0; i < after.size(); ++i) {
        if (i >= 18 && i < 35)
            continue;
        if (i == 110)
            EXPECT_EQ(after[i], 5);
        else
            EXPECT_EQ(after[i], bytes[i]) << "offset " << i;
    }
    EXPECT_EQ(after.mid(18, 17),
        QByteArray("\x03"
                   "abc")
            .append(QByteArray(13, '\0')));
    // Replaced whole, and private from now on.
    EXPECT_EQ(modeOf(settingsPath()), 0600u);
}

TEST_F(SettingsCommand, RefusedValuesLeaveTheFileByteForByteAsItWas)
{
    ASSERT_EQ(set({"Login=user", "Phone2=9220001111"}).exitCode, 0);
    const QByteArray before = settings();
    struct Case {
        QStringList assignments;
        const char *told; // part of what the refusal says
    };
    const Case cases[] = {
        {{"Phone1=8123456789"},
            "Phone1=\"8123456789\" refused: a telephone number is ten digits beginning with 9"},
        {{"Phone3=+79123456789"}, "ten digits beginning with 9, or empty"},
        {{"TestPhone=99912345"}, "ten digits beginning with 9"},
        {{"TimeExit=10"}, "TimeExit=\"10\" refused: the time is 0, 5, 15, 30 or 60 seconds"},
        {{"TimeAlarm=5s"}, "0, 5, 15, 30 or 60"},
        {{"InpMode1=Door"},
            "InpMode1=\"Door\" refused: the mode is Вход, Всегда, Охрана, Снятие, Режим or Отключен"},
        {{"InpMode9=Вход"}, "InpMode9=\"Вход\" refused: no such setting"},
        {{"LptPort=$3BE"}, "the port is $3BC, $378 or $278"},
        {{"Login=abcdefghijklmnopq"}, "at most 16 characters"},
        {{"Password=12345678901234567"}, "Password=\"*****************\" refused: at most 16 characters"},
        {{"Login=😀"}, "at most 16 characters"},
        {{"SmsArming1=off"}, "telephone 1 always gets this message"},
        {{"SmsAlarm3=sometimes"}, "on or off"},
        {{"FormLeft=left"}, "a whole number is needed"},
        {{"SavedState=3"}, "no such setting"},
        // One bad value among good ones: nothing at all is written.
        {{"Login=other", "TimeIn=7", "Phone1=9000000000"}, "TimeIn=\"7\" refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.assignments.join(' ').toStdString());
        const CommandOutcome refused = set(c.assignments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.errors.contains(QString::fromUtf8(c.told))) << refused.errors.toStdString();
        EXPECT_TRUE(refused.errors.contains("nothing written")) << refused.errors.toStdString();
        EXPECT_EQ(settings(), before);
    }
    // The password is never echoed, refused or not.
    EXPECT_FALSE(set({"Password=12345678901234567"}).errors.contains("12345678901234567"));
}

TEST_F(SettingsCommand, FilesItMustNotReplaceAreLeftAlone)
{
    // A short file: the program does not load it, so it is no record to edit.
    writeSettings(QByteArray(100, '\x01'));
    const CommandOutcome shortShow = run({"--show-settings"});
    EXPECT_EQ(shortShow.exitCode, 1);
    EXPECT_TRUE(shortShow.errors.contains("holds 100 bytes")) << shortShow.errors.toStdString();
    EXPECT_EQ(set({"Login=x"}).exitCode, 1);
    EXPECT_EQ(settings(), QByteArray(100, '\x01'));

    // A file its owner made read-only is never replaced, as in the window.
    QFile::remove(settingsPath());
    ASSERT_EQ(set({"Login=user"}).exitCode, 0);
    const QByteArray record = settings();
    ::chmod(QFile::encodeName(settingsPath()).constData(), 0400);
    const CommandOutcome readOnly = set({"Login=x"});
    EXPECT_EQ(readOnly.exitCode, 1);
    EXPECT_TRUE(readOnly.errors.contains("is read-only")) << readOnly.errors.toStdString();
    EXPECT_EQ(settings(), record);

    // A file of another user would become the caller's, unreadable to the
    // program that runs as that user.
    if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(settingsPath()).constData(), 0600);
        ASSERT_EQ(::chown(QFile::encodeName(settingsPath()).constData(), 65534, 65534), 0);
        const CommandOutcome foreign = set({"Login=x"});
        EXPECT_EQ(foreign.exitCode, 1);
        EXPECT_TRUE(foreign.errors.contains("belongs to user")) << foreign.errors.toStdString();
        EXPECT_TRUE(foreign.errors.contains("sudo -u")) << foreign.errors.toStdString();
        EXPECT_EQ(settings(), record);
    }
}

TEST_F(SettingsCommand, AFolderThatIsNotThereIsNamed)
{
    const CommandOutcome missing = runCommand(QStringLiteral(KVELTO_PROGRAM), elsewhere.path(),
        {"--dir", dir.filePath("missing"), "--show-settings"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.contains(dir.filePath("missing"))) << missing.errors.toStdString();
}

TEST_F(SettingsCommand, VersionNamesTheProgramAndTouchesNothing)
{
    const CommandOutcome version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("kvelto " KVELTO_VERSION "\n"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The menu entry's folder: the user's state folder, made private when missing.
TEST_F(SettingsCommand, TheUsersFolderIsTheStateFolderMadeForTheOwnerAlone)
{
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
    const CommandOutcome made
        = runCommand(QStringLiteral(KVELTO_PROGRAM), elsewhere.path(), {"--user-dir", "--set", "Login=me"});
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", dir.filePath("home").toUtf8());
    const CommandOutcome fallback
        = runCommand(QStringLiteral(KVELTO_PROGRAM), elsewhere.path(), {"--user-dir", "--show-settings"});
    qputenv("HOME", home);
    if (!before.isEmpty())
        qputenv("XDG_STATE_HOME", before);

    EXPECT_EQ(made.exitCode, 0) << made.errors.toStdString();
    EXPECT_EQ(modeOf(dir.filePath("state/kvelto")), 0700u);
    EXPECT_EQ(fileBytes(dir.filePath("state/kvelto/Kvelto.ini")).size(), 224);
    EXPECT_EQ(fallback.exitCode, 0) << fallback.errors.toStdString();
    EXPECT_TRUE(fallback.out.startsWith("# no Kvelto.ini in " + dir.filePath("home/.local/state/kvelto")))
        << fallback.out.toStdString();
    EXPECT_EQ(modeOf(dir.filePath("home/.local/state/kvelto")), 0700u);
    EXPECT_NE(run({"--user-dir", "--show-settings"}).exitCode, 0) << "with --dir as well";
}

TEST_F(SettingsCommand, HelpListsTheOptions)
{
    const CommandOutcome help = runCommand(QStringLiteral(KVELTO_PROGRAM), elsewhere.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *option : {"--service", "--dir DIR", "--user-dir", "--virtual-port FILE",
             "--show-settings", "--set NAME=VALUE", "--version"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(option))) << option;
}

} // namespace
