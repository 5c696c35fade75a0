#pragma once
// Running the built program as a service manager would: no display, its
// folder given with --dir, a datagram socket as NOTIFY_SOCKET, signals to end
// or kill it; and the settings commands run to their end.

#include "e2e_support.h"
#include "support/notify_listener.h"
#include "support/run_program.h"

#include <QProcess>

#include <sys/stat.h>

namespace kvelto::e2e
{

using kvelto::testing::CommandOutcome;
using kvelto::testing::runCommand;

using kvelto::test::NotifyListener;

inline mode_t fileMode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline ino_t fileInode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The built program in service mode, as systemd starts it: no display, no
// platform chosen, its folder given with --dir, started from elsewhere.
class ServiceTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(elsewhere.isValid());
    }

    // Settings through the program's own command, as a person sets up a service.
    void configure(const QStringList &assignments)
    {
        const CommandOutcome set = runCommand(QStringLiteral(KVELTO_E2E_PROGRAM), elsewhere.path(),
            QStringList{"--dir", dir.path(), "--set"} + assignments);
        ASSERT_EQ(set.exitCode, 0) << set.errors.toStdString();
    }

    void startService(const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                 "NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            env.remove(QString::fromLatin1(name));
        env.insert(extra);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(elsewhere.path());
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.setStandardErrorFile(path("stderr.txt"));
        program.start(QStringLiteral(KVELTO_E2E_PROGRAM),
            {"--service", "--dir", dir.path(), "--virtual-port", path("port.bin")});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    QString errors() const { return QString::fromUtf8(kvelto::testing::fileBytes(path("stderr.txt"))); }

    // Where the program is started from: not its folder.
    QTemporaryDir elsewhere;
};

} // namespace kvelto::e2e
