// How long from a loop opening in the port file to the alarm state at a
// subscriber: the built program on a virtual port, Debian's mosquitto on
// loopback, a libmosquitto subscriber. Each trial opens a fire loop
// ("Всегда") while disarmed and waits for "triggered" (and for the loop's
// own sensor message), then disarms through a disarming contact.
//   build/tests/mqtt/mqtt_latency_bench
#include "bench_program.h"
#include "mqtt_probe.h"
#include "test_broker.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace kvelto::test;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr quint8 Quiet = BenchQuiet;
constexpr quint8 FireOpen = BenchFireOpen;
constexpr quint8 DisarmContactClosed = BenchDisarmContactClosed;

class Rig
{
public:
    QString start()
    {
        if (!broker_.start())
            return broker_.error();
        if (const QString error = program_.start(
                QStringLiteral("[mqtt]\nhost = 127.0.0.1\nport = %1\n").arg(broker_.port()).toUtf8(), "5 ");
            !error.isEmpty())
            return error;
        ProbeOptions options;
        options.port = broker_.port();
        if (!probe_.connect(options, {QStringLiteral("kvelto/#")}))
            return QStringLiteral("cannot start the subscriber");
        if (!probe_.waitFor(QStringLiteral("kvelto/state"), "disarmed", 20000))
            return QStringLiteral("the program does not publish its state");
        return {};
    }

    // Milliseconds from the loop opening to its sensor message and to the
    // alarm state; negative when a message did not come.
    std::pair<double, double> trial()
    {
        const size_t from = probe_.count();
        const Clock::time_point opened = Clock::now();
        setInputs(FireOpen);
        const auto sensor = probe_.waitFor(QStringLiteral("kvelto/input/4"), "open", 5000, from);
        const auto alarm = probe_.waitFor(QStringLiteral("kvelto/state"), "triggered", 5000, from);
        const std::vector<ProbeMessage> messages = probe_.messages();
        const auto ms = [&](const std::optional<size_t> &at) {
            return at ? std::chrono::duration<double, std::milli>(messages[*at].at - opened).count() : -1.0;
        };
        // Back to quiet and disarmed for the next trial.
        const size_t resetFrom = probe_.count();
        setInputs(DisarmContactClosed);
        probe_.waitFor(QStringLiteral("kvelto/state"), "disarmed", 5000, resetFrom);
        setInputs(Quiet);
        // The next loop opens at any moment of a tick, not one tied to it.
        QTest::qWait(150 + int(phase_() % 100));
        return {ms(sensor), ms(alarm)};
    }

private:
    void setInputs(quint8 value) { program_.setInputs(value); }

    TestBroker broker_;
    BenchProgram program_;
    MqttProbe probe_;
    std::minstd_rand phase_{std::random_device{}()};
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[size_t(std::lround(p * double(values.size() - 1)))];
}

void BM_LoopOpeningToStateMessage(benchmark::State &state)
{
    Rig rig;
    if (const QString error = rig.start(); !error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::vector<double> sensor;
    std::vector<double> alarm;
    for ([[maybe_unused]] auto _ : state) {
        const auto [toSensor, toAlarm] = rig.trial();
        if (toSensor < 0 || toAlarm < 0) {
            state.SkipWithError("a message did not come");
            return;
        }
        sensor.push_back(toSensor);
        alarm.push_back(toAlarm);
        state.SetIterationTime(toAlarm / 1000.0);
    }
    state.counters["state_median_ms"] = percentile(alarm, 0.5);
    state.counters["state_worst_ms"] = *std::max_element(alarm.begin(), alarm.end());
    state.counters["sensor_median_ms"] = percentile(sensor, 0.5);
    state.counters["sensor_worst_ms"] = *std::max_element(sensor.begin(), sensor.end());
    state.counters["trials"] = double(alarm.size());
}

BENCHMARK(BM_LoopOpeningToStateMessage)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
