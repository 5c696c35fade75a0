#pragma once
// The built program as the MQTT benchmarks run it: in a folder of its own,
// offscreen, on a virtual port whose inputs the bench sets; input 1 a door,
// 2 unused, 3 a disarming contact (resting open), 4 a fire loop, 5-8 doors;
// no exit or entry delay; Kvelto.conf as the bench gives it.
#include "e2e/e2e_support.h"
#include "support/conf_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace kvelto::test
{

inline constexpr quint8 BenchQuiet = 0x04; // disarming contact open, every loop closed
inline constexpr quint8 BenchFireOpen = 0x0C; // and the fire loop open
inline constexpr quint8 BenchDisarmContactClosed = 0x00;

class BenchProgram
{
public:
    ~BenchProgram()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000))
                process_.kill();
        }
    }

    // sirenTime as the settings file has it ("5 ", "60"); the gateway at the
    // loopback port when given, else none that answers.
    QString start(const QByteArray &conf, const char *sirenTime, quint16 gatewayPort = 0)
    {
        kvelto::e2e::IniBytes ini;
        ini.port("$278").delays("0 ", sirenTime, "0 ").mode(1, 1).mode(2, 6).mode(3, 4).mode(4, 2);
        for (int input = 5; input <= 8; ++input)
            ini.mode(input, 1);
        ini.phone(1, "(912)345-6789");
        if (!ini.writeTo(dir_.filePath("Kvelto.ini"))
            || !kvelto::e2e::PortFile(dir_.filePath("port.bin")).create(BenchQuiet))
            return QStringLiteral("cannot write the program's files");
        if (!writeKveltoConf(dir_.path(), conf))
            return QStringLiteral("cannot write Kvelto.conf");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (gatewayPort != 0)
            env.insert("KVELTO_E2E_GATEWAY", QStringLiteral("127.0.0.1:%1").arg(gatewayPort));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir_.path());
        process_.start(QStringLiteral(KVELTO_E2E_PROGRAM), {"--virtual-port", "port.bin"});
        return process_.waitForStarted(10000) ? QString() : QStringLiteral("cannot start the program");
    }

    // The input lines of port "$278", written in place as the wiring would.
    void setInputs(quint8 value)
    {
        const int fd = ::open(QFile::encodeName(dir_.filePath("port.bin")).constData(), O_RDWR);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::pwrite(fd, &value, 1, 17);
            ::close(fd);
        }
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

} // namespace kvelto::test
