// Whether the tick keeps time while the web panel is busy: the built
// program on a virtual port, disarmed, so the green lamp flashes for one
// tick each second; a thread of its own samples the control byte every
// half millisecond and times the flashes. Idle, then with a hundred pages
// open, two hundred connections held half-sent and whole requests coming
// back to back.
//   build/tests/web/web_load_bench
#include "e2e/e2e_support.h"
#include "http_client.h"
#include "support/conf_file.h"
#include "support/free_port.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace kvelto::test;
using Clock = std::chrono::steady_clock;

namespace
{

// A port nothing listens on, so that a run beside the tests takes none of theirs.
const quint16 WebPort = freeLoopbackPort();
const QByteArray Host = "127.0.0.1:" + QByteArray::number(WebPort);

// Times of the green lamp switching on, from a thread that does nothing else.
class FlashWatch
{
public:
    explicit FlashWatch(QString portPath)
        : path_(QFile::encodeName(portPath))
        , thread_([this] { watch(); })
    {
    }
    ~FlashWatch()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<Clock::time_point> flashes()
    {
        std::lock_guard lock(mutex_);
        return flashes_;
    }

private:
    void watch()
    {
        const int fd = ::open(path_.constData(), O_RDONLY);
        // A flash under way at the first look is not timed: its start was not seen.
        std::optional<quint8> last;
        while (!stop_) {
            quint8 control = 0;
            if (fd >= 0 && ::pread(fd, &control, 1, 19) == 1) {
                if ((control & 0x01) == 0 && last && (*last & 0x01) != 0) {
                    std::lock_guard lock(mutex_);
                    flashes_.push_back(Clock::now());
                }
                last = control;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> flashes_;
    std::thread thread_;
};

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
        kvelto::e2e::IniBytes ini;
        ini.port("$278").delays("0 ", "5 ", "0 ").mode(1, 1);
        if (!ini.writeTo(dir_.filePath("Kvelto.ini"))
            || !kvelto::e2e::PortFile(dir_.filePath("port.bin")).create(0)
            || !writeKveltoConf(dir_.path(), "[web]\nlisten = " + Host + "\n[users]\nanna = 2468\n"))
            return QStringLiteral("cannot write the program's files");
        if (!gateway_.start())
            return QString::fromStdString("no stub gateway: " + gateway_.error());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KVELTO_E2E_GATEWAY", QString::fromStdString(gateway_.hostPort()));
        program_.setProcessEnvironment(env);
        program_.setWorkingDirectory(dir_.path());
        program_.start(QStringLiteral(KVELTO_E2E_PROGRAM), {"--virtual-port", "port.bin"});
        if (!program_.waitForStarted(10000)
            || !QTest::qWaitFor(
                [] { return exchange(WebPort, httpRequest("GET", "/", Host), {}, 500).status == 200; },
                20000))
            return QStringLiteral("the program's panel does not answer");
        const HttpAnswer login = exchange(WebPort,
            httpRequest("POST", "/api/login", Host,
                {{"Origin", "http://" + Host}, {"Content-Type", "application/json"}}, R"({"code":"2468"})"));
        cookie_ = login.header("Set-Cookie").split(';').first();
        return cookie_.isEmpty() ? QStringLiteral("cannot log in") : QString();
    }
    QString portPath() const { return dir_.filePath("port.bin"); }
    qint64 peakMemoryKib() const { return kvelto::e2e::peakMemoryKibOf(program_.processId()); }
    const QByteArray &cookie() const { return cookie_; }

private:
    QTemporaryDir dir_;
    QProcess program_;
    kvelto::test::StubGateway gateway_;
    QByteArray cookie_;
};

void report(benchmark::State &state, const std::vector<Clock::time_point> &flashes)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < flashes.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(flashes[i] - flashes[i - 1]).count());
    if (intervals.empty()) {
        state.SkipWithError("no flashes seen");
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    state.counters["flashes"] = double(intervals.size());
    state.counters["interval_median_ms"] = intervals[intervals.size() / 2];
    state.counters["interval_min_ms"] = intervals.front();
    state.counters["interval_max_ms"] = intervals.back();
}

// Seconds of flashes watched in each run.
constexpr int Seconds = 20;

void BM_TickIdle(benchmark::State &state)
{
    Rig rig;
    if (const QString error = rig.start(); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        FlashWatch watch(rig.portPath());
        QTest::qWait(Seconds * 1000);
        report(state, watch.flashes());
        state.counters["peak_memory_mib"] = double(rig.peakMemoryKib()) / 1024;
    }
}

void BM_TickWithAHundredPagesAndAFlood(benchmark::State &state)
{
    Rig rig;
    if (const QString error = rig.start(); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for ([[maybe_unused]] auto _ : state) {
        std::vector<std::unique_ptr<LivePage>> pages;
        for (int i = 0; i < 100; ++i)
            pages.push_back(std::make_unique<LivePage>(
                WebPort, rig.cookie(), QStringLiteral("http://") + QString::fromLatin1(Host)));
        // Every page in before the crowd comes: half-open handshakes would be
        // the first sockets to give way to it.
        int admitted = 0;
        for (const auto &page : pages)
            admitted += page->waitFor(QStringLiteral("hello"), 10000).isEmpty() ? 0 : 1;
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < 200; ++i) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            crowd.back()->connectToHost(QStringLiteral("127.0.0.1"), WebPort);
        }
        for (const auto &socket : crowd)
            if (socket->waitForConnected(2000))
                socket->write("GET / HTTP/1.1\r\nHost: " + Host + "\r\n");
        FlashWatch watch(rig.portPath());
        int requests = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < Seconds * 1000) {
            exchange(WebPort, httpRequest("GET", "/app.js", Host), std::nullopt, 2000);
            ++requests;
            QCoreApplication::processEvents();
        }
        report(state, watch.flashes());
        state.counters["requests_per_s"] = double(requests) / Seconds;
        state.counters["pages"] = admitted;
        // Pages still told of the flashes at the end: none was dropped.
        int told = 0;
        for (const auto &page : pages)
            told += page->socket().state() == QAbstractSocket::ConnectedState ? 1 : 0;
        state.counters["pages_connected"] = told;
        state.counters["peak_memory_mib"] = double(rig.peakMemoryKib()) / 1024;
    }
}

BENCHMARK(BM_TickIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickWithAHundredPagesAndAFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
