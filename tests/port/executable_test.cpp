// The built program's own answers to a bad command line and a bad port file.
#include "support/log_reader.h"
#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvelto::testing;

namespace
{

struct Outcome {
    int exitCode = -1;
    QString errors;
};

class ExecutableTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    Outcome run(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KVELTO_PROGRAM), arguments);
        Outcome result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "kvelto did not end by itself";
            return result;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        result.exitCode = process.exitCode();
        result.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ExecutableTest, AnUnknownOrIncompleteOptionGetsTheUsageLine)
{
    const QStringList cases[] = {
        {"--bogus"},
        {"--virtual-port"},
        {"--virtual-port="},
        {"--virtual-port", "a.bin", "--virtual-port", "b.bin"},
        {"port.bin"},
    };
    for (const QStringList &arguments : cases) {
        const Outcome result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(result.errors.startsWith(QStringLiteral("usage: ")));
        EXPECT_TRUE(result.errors.contains(QStringLiteral("[--virtual-port FILE]")))
            << result.errors.toStdString();
        EXPECT_EQ(result.errors.count(u'\n'), 1) << result.errors.toStdString();
    }
    // Nothing was started: no log, no port file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ExecutableTest, APortFileOfTheWrongSizeIsRefusedAndLeftAsItWas)
{
    const std::pair<QString, QByteArray> cases[] = {
        {"short.bin", "0123456789"},
        {"empty.bin", ""},
        {"long.bin", QByteArray(25, '\x01')},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        const Outcome result = run({"--virtual-port", name});
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.errors.contains(name)) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.contains(QStringLiteral("size is %1 bytes, expected 24").arg(bytes.size())))
            << result.errors.toStdString();
        EXPECT_EQ(fileBytes(path(name)), bytes);
    }
    // Refused before the window: the event log was never opened.
    EXPECT_FALSE(QFile::exists(path("Kvelto.log")));
}

TEST_F(ExecutableTest, APortFileThatIsAFolderIsRefused)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("port.bin"));
    const Outcome result = run({"--virtual-port=port.bin"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.errors.contains("port.bin")) << result.errors.toStdString();
    EXPECT_TRUE(QFileInfo(path("port.bin")).isDir());
}
