#pragma once
// Driving the built program from outside, as a user's wiring and a real
// gateway would: a settings file written from bytes, a virtual port file
// whose input bits the test flips, a stub gateway on loopback, and the
// program's own log read back.

#include "common/codepage.h"
#include "support/log_reader.h"
#include "support/sent_messages.h"
#include "support/stub_gateway.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kvelto::e2e
{

// "Kvelto.ini" laid out byte by byte, independently of the program's encoder.
class IniBytes
{
public:
    IniBytes() { bytes_.fill(0); }

    IniBytes &position(qint32 left, qint32 top) { return integer(0, left).integer(4, top); }
    IniBytes &port(const char *text) { return chars(8, 4, text); }
    IniBytes &delays(const char *exitDelay, const char *siren, const char *entry)
    {
        return chars(12, 2, exitDelay).chars(14, 2, siren).chars(16, 2, entry);
    }
    IniBytes &login(const QString &text) { return shortString(18, 16, text); }
    IniBytes &password(const QString &text) { return shortString(35, 16, text); }
    IniBytes &mode(int input, quint8 code)
    {
        bytes_[109 + input - 1] = code;
        return *this;
    }
    IniBytes &testPhone(const char *text) { return shortString(118, 13, QString::fromLatin1(text)); }
    IniBytes &phone(int n, const char *text)
    {
        return shortString(132 + 14 * (n - 1), 13, QString::fromLatin1(text));
    }
    // event 1 arming, 2 disarming, 3 alarm, 4 alarm of an "always" input
    IniBytes &smsTo(int event, int phone, bool on = true)
    {
        bytes_[202 + 5 * (event - 1) + (phone - 1)] = on ? 1 : 0;
        return *this;
    }
    IniBytes &reserved(quint8 fill)
    {
        std::memset(bytes_.data() + 52, fill, 57);
        return *this;
    }

    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(bytes_.data()), 224); }
    bool writeTo(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes()) == 224;
    }

private:
    IniBytes &integer(int offset, qint32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[offset + i] = quint8(quint32(value) >> (8 * i));
        return *this;
    }
    IniBytes &chars(int offset, int width, const char *text)
    {
        for (int i = 0; i < width && text[i]; ++i)
            bytes_[offset + i] = quint8(text[i]);
        return *this;
    }
    IniBytes &shortString(int offset, int capacity, const QString &text)
    {
        const QByteArray b = toCp1251(text).left(capacity);
        bytes_[offset] = quint8(b.size());
        std::memcpy(bytes_.data() + offset + 1, b.constData(), size_t(b.size()));
        return *this;
    }
    std::array<quint8, 224> bytes_{};
};

// The virtual port file, 24 bytes; the program uses port 3 ("$278").
class PortFile
{
public:
    explicit PortFile(QString path)
        : path_(std::move(path))
    {
    }

    // Rewritten whole, the common way: emptied, then written.
    bool create(quint8 inputs, quint8 control = 0)
    {
        QByteArray bytes(24, '\0');
        for (int k = 0; k < 3; ++k) {
            bytes[8 * k + 2] = char(0x78);
            bytes[8 * k + 4] = 3; // present, bidirectional
        }
        bytes[17] = char(inputs);
        bytes[19] = char(control);
        QFile file(path_);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == 24;
    }
    const QString &path() const { return path_; }
    // Another program's write, straight into the shared file.
    void setInputs(quint8 inputs) { writeByte(17, inputs); }
    quint8 control() const { return readByte(19); }

private:
    void writeByte(off_t offset, quint8 value)
    {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &value, 1, offset), 1);
        ::close(fd);
    }
    quint8 readByte(off_t offset) const
    {
        quint8 value = 0xFF;
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::pread(fd, &value, 1, offset);
            ::close(fd);
        }
        return value;
    }
    QString path_;
};

// The most memory a process has held so far, in KiB (VmHWM); 0 when it
// cannot be read.
inline qint64 peakMemoryKibOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The built program in a fresh working folder, offscreen, on "port.bin".
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A port of its own, so that tests of other programs can run beside.
        ASSERT_TRUE(gateway.start()) << gateway.error();
        gateway.setReply({kvelto::test::StubReply::Kind::Answer, 200, "100.00", {}});
        // Every program this test starts inherits it.
        qputenv("KVELTO_E2E_GATEWAY", QByteArray("127.0.0.1:") + QByteArray::number(gateway.port()));
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The run-th start in this folder: each logs its own start lines.
    void start(int run = 1)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(
            errorFile.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
        if (!errorFile.isEmpty())
            program.setStandardErrorFile(errorFile);
        program.start(QStringLiteral(KVELTO_E2E_PROGRAM), {"--virtual-port", "port.bin"});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(waitForLog(QStringLiteral("Начало соединения с сервером"), 15000, run)) << dump();
    }

    // Ends the program as logout or shutdown would.
    void terminate()
    {
        program.terminate(); // SIGTERM
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    }

    QStringList log() const
    {
        return kvelto::testing::withoutStamps(kvelto::testing::logFileLines(path("Kvelto.log")));
    }

    // Waits until the log holds the text as a line (count times), at most timeoutMs.
    bool waitForLog(const QString &text, int timeoutMs, int count = 1) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (log().count(text) >= count)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Waits until the control byte matches, at most timeoutMs.
    bool waitForControl(PortFile &port, quint8 expected, int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (port.control() == expected)
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    // The messages the gateway received: "phone|text" from the send targets.
    QStringList messages() const
    {
        QStringList sent;
        for (const auto &request : gateway.requests())
            if (const auto message = kvelto::testing::sentMessage(request.target))
                sent << message->withoutStamp();
        return sent;
    }

    std::string dump() const { return log().join(u'\n').toStdString(); }

    // The most memory the program has held so far, in KiB (VmHWM); 0 when
    // it cannot be read.
    qint64 peakMemoryKib() const { return peakMemoryKibOf(program.processId()); }

    QTemporaryDir dir;
    QProcess program;
    // Where the program's standard error goes when set; the test's own otherwise.
    QString errorFile;
    kvelto::test::StubGateway gateway;
};

} // namespace kvelto::e2e
