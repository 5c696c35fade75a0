// The installed logrotate rule on a running program: the log is renamed
// away (and the one before compressed) while the program writes it, and no
// line is lost or torn; the program makes the new file itself.
#include "e2e_support.h"
#include "support/qt_print.h"

#include <QRegularExpression>

#include <sys/stat.h>

using namespace kvelto::e2e;

namespace
{

// A key switch on input 1 ("Режим"), no exit delay.
IniBytes keySwitch()
{
    IniBytes ini;
    ini.port("$278").delays("0 ", "5 ", "5 ").mode(1, 5);
    for (int input = 2; input <= 8; ++input)
        ini.mode(input, 1);
    return ini;
}

class LogRotateTest : public ProgramTest
{
protected:
    // Every line of the log, rotated files first, oldest first.
    QStringList allLines() const
    {
        QByteArray bytes;
        if (QFile::exists(path("Kvelto.log.2.gz"))) {
            QProcess unzip;
            unzip.start(QStringLiteral("gzip"), {"-dc", path("Kvelto.log.2.gz")});
            if (unzip.waitForFinished(10000))
                bytes += unzip.readAllStandardOutput();
        }
        bytes += kvelto::testing::fileBytes(path("Kvelto.log.1"))
            + kvelto::testing::fileBytes(path("Kvelto.log"));
        QStringList lines = kvelto::fromCp1251(bytes).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    qsizetype count(const QString &text) const
    {
        return kvelto::testing::withoutStamps(allLines()).count(text);
    }
    void rotate()
    {
        QProcess logrotate;
        logrotate.setProcessChannelMode(QProcess::MergedChannels);
        logrotate.start(
            QStringLiteral("logrotate"), {"-f", "-s", path("logrotate.state"), path("kvelto.logrotate")});
        ASSERT_TRUE(logrotate.waitForFinished(30000));
        EXPECT_EQ(logrotate.exitCode(), 0) << logrotate.readAll().toStdString();
    }
};

} // namespace

TEST_F(LogRotateTest, TheLogRenamedAwayWhileTheProgramWritesLosesNoLine)
{
    // The rule as installed, for this folder's log; as the service's user it
    // would su to kvelto, here it is the test's own user.
    QFile installed(QStringLiteral(KVELTO_SOURCE_DIR "/service/kvelto.logrotate"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    QString rule = QString::fromUtf8(installed.readAll());
    ASSERT_TRUE(rule.contains(QStringLiteral("/var/lib/kvelto/Kvelto.log {")));
    rule.replace(QStringLiteral("/var/lib/kvelto/Kvelto.log"), path("Kvelto.log"));
    rule.remove(QRegularExpression(QStringLiteral("\\n\\s*su [^\\n]*")));
    QFile mine(path("kvelto.logrotate"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly) && mine.write(rule.toUtf8()) > 0);
    mine.close();
    mine.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    ASSERT_TRUE(keySwitch().writeTo(path("Kvelto.ini")));
    PortFile port(path("port.bin"));
    ASSERT_TRUE(port.create(0x00)); // the key switch closed: disarmed
    start();

    constexpr int Rounds = 12;
    for (int round = 1; round <= Rounds; ++round) {
        port.setInputs(0x01); // open: arms
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(u"Охрана включена"_qs) == round; }, 10000)) << round;
        // Renamed while the program writes the lines of the disarm that follows.
        port.setInputs(0x00);
        if (round == 4 || round == 8)
            rotate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(u"Снятие с охраны"_qs) == round; }, 10000)) << round;
    }
    terminate();

    EXPECT_TRUE(QFile::exists(path("Kvelto.log.2.gz"))) << "the rotation before the last is compressed";
    EXPECT_TRUE(QFile::exists(path("Kvelto.log.1"))) << "the last one is not yet (delaycompress)";
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(path("Kvelto.log")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the program made the new log itself";

    static const QRegularExpression stamped(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d:\\d\\d - \\S"));
    const QStringList lines = allLines();
    for (const QString &line : lines)
        EXPECT_TRUE(stamped.match(line).hasMatch()) << "torn: " << line.toStdString();
    const QStringList texts = kvelto::testing::withoutStamps(lines);
    EXPECT_EQ(texts.count(u"Ставим под охрану"_qs), Rounds);
    EXPECT_EQ(texts.count(u"Охрана включена"_qs), Rounds);
    EXPECT_EQ(texts.count(u"Снятие с охраны"_qs), Rounds);
    EXPECT_EQ(texts.first(), u"Запуск программы"_qs);
    EXPECT_EQ(texts.last(), u"Выход из программы"_qs);
    // In order: each arming, then its disarming.
    bool armed = false;
    for (const QString &text : texts) {
        if (text == u"Охрана включена"_qs || text == u"Снятие с охраны"_qs) {
            EXPECT_EQ(armed, text == u"Снятие с охраны"_qs) << text.toStdString();
            armed = !armed;
        }
    }
}
