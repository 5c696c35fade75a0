// One 100 ms tick of the window, offscreen, with eight inputs on the virtual
// port: the price of the controller's heartbeat (it must stay far below the
// 100 ms it repeats in; 50 µs is the budget).
#include "mainform.h"
#include "ui_mainform.h"
#include "virtual_port_file.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kvelto;

namespace
{

class SilentDialogs final : public Dialogs
{
public:
    void show(QWidget *, BoxKind, const QString &, const QString &) override { }
};

// A clock a second further on at every look: every tick composes the date.
class RacingClock final : public Clock
{
public:
    QDateTime now() const override { return time_ = time_.addSecs(1); }

private:
    mutable QDateTime time_ = QDateTime(QDate(2024, 3, 5), QTime(7, 9, 3));
};

// The window in a folder of its own, on the port file "port.bin" there.
class BenchWindow
{
public:
    explicit BenchWindow(const std::array<const char *, 8> &modes, Clock *clock = nullptr)
    {
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        std::string error;
        const std::string path = dir_.filePath(QStringLiteral("port.bin")).toStdString();
        Environment env{
            clock, &dialogs_, lptio::MakeVirtualSystem(path, error), QStringLiteral("127.0.0.1:1"), {}};
        form = std::make_unique<TForm1>(std::move(env));
        form->Timer1.stop();
        wiring = lptio::VirtualPortFile::Open(path, error);
        QComboBox *const boxes[8]
            = {form->form()->ModeIn2, form->form()->ModeIn3, form->form()->ModeIn4, form->form()->ModeIn5,
                form->form()->ModeIn6, form->form()->ModeIn7, form->form()->ModeIn8, form->form()->ModeIn9};
        for (int i = 0; i < 8; ++i)
            boxes[i]->setEditText(QString::fromUtf8(modes[i]));
    }
    ~BenchWindow()
    {
        form.reset();
        QDir::setCurrent(previous_);
    }
    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;

    std::unique_ptr<TForm1> form;
    std::unique_ptr<lptio::VirtualPortFile> wiring;

private:
    QTemporaryDir dir_;
    QString previous_;
    SilentDialogs dialogs_;
};

// Every mode at once, nothing changing: the idle tick.
void IdleTicks(benchmark::State &state, Clock *clock)
{
    BenchWindow w({"Вход", "Всегда", "Охрана", "Снятие", "Режим", "Отключен", "Вход", "Всегда"}, clock);
    w.wiring->SetInputs(3, 0x04); // the arming contact open, everything else closed
    for ([[maybe_unused]] auto _ : state)
        w.form->Timer1Timer();
    if (w.form->SecurityState != stDisarmed)
        state.SkipWithError("the window left the disarmed state");
}

void TickDisarmed(benchmark::State &state)
{
    IdleTicks(state, nullptr);
}
BENCHMARK(TickDisarmed);

// The same with the date caption composed anew at every tick.
void TickNewSecond(benchmark::State &state)
{
    RacingClock clock;
    IdleTicks(state, &clock);
}
BENCHMARK(TickNewSecond);

void TickArmed(benchmark::State &state)
{
    BenchWindow w({"Вход", "Вход", "Вход", "Вход", "Вход", "Вход", "Всегда", "Всегда"});
    w.wiring->SetInputs(3, 0x00);
    w.form->SetAl();
    w.form->Timer1Timer();
    for ([[maybe_unused]] auto _ : state)
        w.form->Timer1Timer();
    if (w.form->SecurityState != stArmed)
        state.SkipWithError("the window is not armed");
}
BENCHMARK(TickArmed);

// All eight lines change at every tick: sixteen indicators change colour.
void TickLinesToggling(benchmark::State &state)
{
    BenchWindow w({"Вход", "Вход", "Вход", "Вход", "Вход", "Вход", "Вход", "Вход"});
    quint8 lines = 0;
    for ([[maybe_unused]] auto _ : state) {
        lines = ~lines;
        w.wiring->SetInputs(3, lines);
        w.form->Timer1Timer();
    }
}
BENCHMARK(TickLinesToggling);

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
