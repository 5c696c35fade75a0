// What the controller's heartbeat costs on the user-interface thread, with the
// window shown and painted (offscreen unless QT_QPA_PLATFORM names another
// platform), on the virtual port, in the states the idle measurement uses.
//
// TickInLoop       the tick on a 100 ms timer in the running event loop, as
//                  in the program: between ticks the thread sleeps, so caches
//                  are as cold as they get there. The time is the median
//                  tick; ui_cpu_per_tick is all the thread did per tick, the
//                  painting the tick caused and the wiring board included.
// EmptyWakeup      the same timer doing nothing: the floor under every tick.
// TickBackToBack   ticks one after another, each with the painting it causes.
// LogLine          one event-log line, then the painting of the memo.
// LogLineInLoop    a log line every 100 ms in the running event loop.
// LargestGatewayAnswer  the largest answer the gateway client hands over.
//
// Arguments: state (0 disarmed, 1 armed, 2 alarm), board (1 with the wiring
// board shown); for LogLine colours (1: every other line in another colour,
// as a message handed to the gateway logs).
#include "app/mainform.h"
#include "support/window_access.h"
#include "ui_mainform.h"
#include "lptio/virtual_port_file.h"
#include "app/wiringboard.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

using namespace kvelto;
using kvelto::testing::controlsOf;

namespace
{

class SilentDialogs final : public Dialogs
{
public:
    void show(QWidget *, BoxKind, const QString &, const QString &) override { }
};

// Time as the ticks make it: 100 ms further at every tick.
class TickClock final : public Clock
{
public:
    QDateTime now() const override { return time_; }
    void advance() { time_ = time_.addMSecs(100); }

private:
    QDateTime time_ = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3));
};

struct GuardState {
    const char *name;
    quint8 lines; // input 1 a key switch (open arms), input 2 a fire loop
    quint8 securityState;
};

const GuardState States[] = {
    {"disarmed", 0x00, stDisarmed},
    {"armed", 0x01, stArmed},
    {"alarm", 0x03, stAlarm},
};

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile90(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * 9 / 10];
}

// The window shown, in a folder of its own, on the port file "port.bin"
// there, with no delays and no siren time, and the wiring board if asked.
class PaintedWindow
{
public:
    explicit PaintedWindow(bool board)
    {
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        std::string error;
        const std::string path = dir_.filePath(QStringLiteral("port.bin")).toStdString();
        Environment env{&clock_, &dialogs_, lptio::MakeVirtualSystem(path, error),
            GatewaySettings::at(QStringLiteral("127.0.0.1:1")), {}};
        form = std::make_unique<TForm1>(std::move(env));
        form->Timer1.stop();
        Ui::TForm1 *ui = controlsOf(*form);
        ui->ModeIn2->setEditText(QStringLiteral("Режим"));
        ui->ModeIn3->setEditText(QStringLiteral("Всегда"));
        for (QComboBox *box : {ui->ComboBoxTimeExit, ui->ComboBoxTimeIn, ui->ComboBoxTimeAlarm})
            box->setEditText(QStringLiteral("0  Сек"));
        wiring = lptio::VirtualPortFile::Open(path, error);
        form->show();
        shown_ = QTest::qWaitForWindowExposed(form.get());
        if (board) {
            board_ = makeWiringBoard(form->panel(), lptio::VirtualPortFile::Open(path, error));
            board_->show();
            shown_ = shown_ && QTest::qWaitForWindowExposed(board_.get());
        }
        paint();
    }
    ~PaintedWindow()
    {
        board_.reset();
        form.reset();
        QDir::setCurrent(previous_);
    }
    PaintedWindow(const PaintedWindow &) = delete;
    PaintedWindow &operator=(const PaintedWindow &) = delete;

    // False with the reason in the benchmark when the state is not reached.
    bool enter(benchmark::State &state, const GuardState &guard)
    {
        if (!shown_) {
            state.SkipWithError("the window was not shown");
            return false;
        }
        wiring->SetInputs(3, guard.lines);
        for (int i = 0; i < 20; ++i) {
            tick();
            paint();
        }
        if (form->SecurityState != guard.securityState) {
            state.SkipWithError("the window did not reach the state");
            return false;
        }
        return true;
    }

    void tick()
    {
        clock_.advance();
        form->Timer1Timer();
    }
    static void paint() { QCoreApplication::processEvents(); }

    std::unique_ptr<TForm1> form;
    std::unique_ptr<lptio::VirtualPortFile> wiring;

private:
    QTemporaryDir dir_;
    QString previous_;
    SilentDialogs dialogs_;
    TickClock clock_;
    std::unique_ptr<WiringBoard> board_;
    bool shown_ = false;
};

// Runs step every 100 ms in the running event loop, count times: how long
// each step took, and the thread's processor time per step, with the
// painting and everything else the loop did meanwhile.
struct LoopRun {
    std::vector<double> steps;
    double cpuPerStep = 0;
};

template <typename Step> LoopRun everyTick(int count, Step step)
{
    LoopRun run;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        run.steps.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (int(run.steps.size()) == count)
            loop.quit();
    });
    const double cpu0 = threadCpuSeconds();
    timer.start();
    loop.exec();
    run.cpuPerStep = (threadCpuSeconds() - cpu0) / count;
    return run;
}

void TickInLoop(benchmark::State &state)
{
    PaintedWindow w(state.range(1) != 0);
    if (!w.enter(state, States[state.range(0)]))
        return;
    for ([[maybe_unused]] auto _ : state) {
        const LoopRun run = everyTick(100, [&] { w.tick(); });
        state.SetIterationTime(median(run.steps));
        state.counters["tick_p90_us"] = percentile90(run.steps) * 1e6;
        state.counters["ui_cpu_per_tick_us"] = run.cpuPerStep * 1e6;
    }
}

// The same timer with nothing to do: what waking the event loop costs at
// all on this machine, the floor under every tick.
void EmptyWakeup(benchmark::State &state)
{
    PaintedWindow w(false);
    for ([[maybe_unused]] auto _ : state) {
        const LoopRun run = everyTick(100, [] {});
        state.SetIterationTime(median(run.steps));
        state.counters["ui_cpu_per_wakeup_us"] = run.cpuPerStep * 1e6;
    }
}

void TickBackToBack(benchmark::State &state)
{
    PaintedWindow w(state.range(1) != 0);
    if (!w.enter(state, States[state.range(0)]))
        return;
    std::vector<double> ticks;
    for ([[maybe_unused]] auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        w.tick();
        ticks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        w.paint();
    }
    state.counters["tick_median_us"] = median(ticks) * 1e6;
}

void LogLine(benchmark::State &state)
{
    PaintedWindow w(false);
    const QString text = QStringLiteral("Сработал вход1 в режиме \"Вход\"");
    std::vector<double> lines;
    quint32 colour = 0;
    for ([[maybe_unused]] auto _ : state) {
        if (state.range(0) != 0)
            colour ^= 1;
        const auto t0 = std::chrono::steady_clock::now();
        w.form->EvLog(text, colour);
        lines.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        w.paint();
    }
    state.counters["evlog_median_us"] = median(lines) * 1e6;
}

// A log line now and then, as they come in the program: every 100 ms, with
// no tick in between.
void LogLineInLoop(benchmark::State &state)
{
    PaintedWindow w(false);
    const QString text = QStringLiteral("Сработал вход1 в режиме \"Вход\"");
    for ([[maybe_unused]] auto _ : state) {
        const LoopRun run = everyTick(100, [&] { w.form->EvLog(text, 0); });
        state.SetIterationTime(median(run.steps));
        state.counters["evlog_p90_us"] = percentile90(run.steps) * 1e6;
        state.counters["ui_cpu_per_line_us"] = run.cpuPerStep * 1e6;
    }
}

void StatesAndBoard(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"state", "board"});
    for (int board : {0, 1})
        for (int s = 0; s < 3; ++s)
            b->Args({s, board});
}

BENCHMARK(TickInLoop)->Apply(StatesAndBoard)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptyWakeup)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TickBackToBack)->Apply(StatesAndBoard)->Unit(benchmark::kMicrosecond);
BENCHMARK(LogLine)->ArgName("colours")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(LogLineInLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The most the gateway client ever hands over, a page of MaxAnswerBytes
// quoting the password: masked, cut for showing, logged. What the window pays
// for an answer of any size, however large the page the gateway sent.
void LargestGatewayAnswer(benchmark::State &state)
{
    PaintedWindow w(false);
    w.form->SMSSend1->SMSPassword = QStringLiteral("Secret7");
    QByteArray page;
    while (page.size() < TSMSSend::MaxAnswerBytes)
        page += "<p>/sys/send.php?login=user&psw=Secret7&cost=1</p>\n";
    page.truncate(TSMSSend::MaxAnswerBytes);
    for ([[maybe_unused]] auto _ : state) {
        w.form->SMSMode = smMessage;
        w.form->SMSSend1DoneString(w.form->SMSSend1.get(), page);
        w.paint();
    }
}
BENCHMARK(LargestGatewayAnswer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
