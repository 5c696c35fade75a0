// How long from a loop opening in the port file to the alarm's SMS request
// at the gateway: the built program on a virtual port, offscreen, the stub
// gateway on loopback noting when each request arrives. Each trial opens a
// fire loop ("Всегда") while disarmed and waits for the request of the
// alarm's message, then disarms through a disarming contact and waits for
// that message's request too, so that the next trial finds the gateway free.
//   build/tests/e2e/gateway_latency_bench
#include "e2e_support.h"
#include "support/sent_messages.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace
{

constexpr quint8 Quiet = 0x04; // disarming contact (input 3) open, fire loop (input 4) closed
constexpr quint8 FireOpen = 0x0C;
constexpr quint8 DisarmContactClosed = 0x00;

class Rig
{
public:
    ~Rig()
    {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(5000);
        }
    }

    QString start()
    {
        if (!gateway_.start())
            return QString::fromStdString(gateway_.error());
        gateway_.setReply({kvelto::test::StubReply::Kind::Answer, 200, "100.00", {}});
        gateway_.setOnRequest([this](const kvelto::test::StubRequest &request) {
            std::lock_guard lock(mutex_);
            arrivals_.push_back({request.target, Clock::now()});
        });
        kvelto::e2e::IniBytes ini;
        ini.port("$278").delays("0 ", "0 ", "0 ").mode(1, 1).mode(2, 1).mode(3, 4).mode(4, 2);
        for (int input = 5; input <= 8; ++input)
            ini.mode(input, 1);
        // Telephone 1 hears of every alarm; the fire loop's goes to it too.
        ini.phone(1, "(912)345-6789").smsTo(2, 1).smsTo(4, 1);
        if (!ini.writeTo(dir_.filePath("Kvelto.ini"))
            || !kvelto::e2e::PortFile(dir_.filePath("port.bin")).create(Quiet))
            return QStringLiteral("cannot write the program's files");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KVELTO_E2E_GATEWAY", QStringLiteral("127.0.0.1:%1").arg(gateway_.port()));
        program_.setProcessEnvironment(env);
        program_.setWorkingDirectory(dir_.path());
        program_.start(QStringLiteral(KVELTO_E2E_PROGRAM), {"--virtual-port", "port.bin"});
        if (!program_.waitForStarted(10000))
            return QStringLiteral("cannot start the program");
        // The balance query of the start.
        if (!waitForRequest("/sys/balance.php", 0, 20000))
            return QStringLiteral("the program does not reach the gateway");
        return {};
    }

    // Milliseconds from the loop opening to the alarm's request; negative
    // when it did not come.
    double trial()
    {
        const std::size_t from = count();
        const Clock::time_point opened = Clock::now();
        setInputs(FireOpen);
        const std::optional<Clock::time_point> alarm = waitForMessage("Тревога", from, 5000);
        // Back to quiet and disarmed for the next trial, the disarming message sent.
        const std::size_t resetFrom = count();
        setInputs(DisarmContactClosed);
        waitForMessage("Снятие с охраны", resetFrom, 5000);
        setInputs(Quiet);
        // The next loop opens at any moment of a tick, not one tied to it.
        QTest::qWait(150 + int(phase_() % 100));
        return alarm ? std::chrono::duration<double, std::milli>(*alarm - opened).count() : -1.0;
    }

private:
    struct Arrival {
        std::string target;
        Clock::time_point at;
    };

    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return arrivals_.size();
    }

    // When a request whose target begins so came, at or after index from.
    std::optional<Clock::time_point> find(const char *prefix, std::size_t from)
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = from; i < arrivals_.size(); ++i)
            if (arrivals_[i].target.rfind(prefix, 0) == 0)
                return arrivals_[i].at;
        return std::nullopt;
    }

    bool waitForRequest(const char *prefix, std::size_t from, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return find(prefix, from).has_value(); }, timeoutMs);
    }

    // The request of a message whose text holds the words.
    std::optional<Clock::time_point> waitForMessage(const char *words, std::size_t from, int timeoutMs)
    {
        std::optional<Clock::time_point> at;
        const bool came = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex_);
                for (std::size_t i = from; i < arrivals_.size() && !at; ++i) {
                    const auto message = kvelto::testing::sentMessage(arrivals_[i].target);
                    if (message && message->withoutStamp().contains(QString::fromUtf8(words)))
                        at = arrivals_[i].at;
                }
                return at.has_value();
            },
            timeoutMs);
        return came ? at : std::nullopt;
    }

    void setInputs(quint8 value)
    {
        const int fd = ::open(QFile::encodeName(dir_.filePath("port.bin")).constData(), O_RDWR);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::pwrite(fd, &value, 1, 17);
            ::close(fd);
        }
    }

    kvelto::test::StubGateway gateway_;
    QTemporaryDir dir_;
    QProcess program_;
    std::minstd_rand phase_{std::random_device{}()};
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[size_t(std::lround(p * double(values.size() - 1)))];
}

void BM_LoopOpeningToGatewayRequest(benchmark::State &state)
{
    Rig rig;
    if (const QString error = rig.start(); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::vector<double> alarm;
    for ([[maybe_unused]] auto _ : state) {
        const double ms = rig.trial();
        if (ms < 0) {
            state.SkipWithError("the alarm's request did not come");
            return;
        }
        alarm.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["request_median_ms"] = percentile(alarm, 0.5);
    state.counters["request_worst_ms"] = *std::max_element(alarm.begin(), alarm.end());
    state.counters["trials"] = double(alarm.size());
}

BENCHMARK(BM_LoopOpeningToGatewayRequest)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
