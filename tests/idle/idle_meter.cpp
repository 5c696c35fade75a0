// What the program costs while it stands guard, against what waking at all
// costs on the same machine at the same moment. It runs the built program as
// a user would (a settings file, a virtual port, the window on whatever
// display the environment names, or the service mode as systemd runs it,
// watchdog included) and beside it, over the same seconds, two processes to
// compare it with: the floor, which only wakes every 100 ms (poll), and the
// lean tick, which does the tick's necessary work on a port file of its own
// (one clock read, one read, eight inputs, one write). It proves from the
// port files that the program's tick and the lean tick run on schedule in
// each state, and only then measures processor time (the scheduler's
// nanoseconds of every thread) and wakeups over a window of seconds, each as
// a ratio to the floor's. A run that cannot show the tick running reports
// failure instead of a figure.
//
//   idle_meter PROGRAM [--seconds N] [--service] [--no-board] [--cores A,B,C]
//              [--compare OTHER] [--rounds N] [--allocations] [--starts N]
//              [--callgrind DIR]
//
// --service       the program with --service, under a notification socket
//                 and a 5 s watchdog, as its unit file has it
// --no-board      Kvelto.conf switches the wiring board off
// --cores A,B,C   the floor on core A, the lean tick on B, the program (all its
//                 threads) on C, so that none waits for another or for the
//                 rest of the machine
// --compare OTHER another build of the program beside it, in a folder of its
//                 own, over the same seconds: on core B, the lean tick then
//                 sharing the floor's core A; its window 600 pixels lower
//                 (a screen of 1200 pixels' height shows both whole)
// --rounds N      each state measured N times over, the two programs trading
//                 cores between rounds; the median ratio of each at the end
// --allocations   count the program's allocations (allocation_counter.c,
//                 preloaded) and give them per tick of the main thread
// --starts N      only start the program N times: time from start to first tick
// --callgrind DIR run the program under callgrind and count the instructions
//                 of each state's window (a figure that the machine's load
//                 does not change; the processor figures then mean nothing,
//                 and the floor and the lean tick are not run)
#include "allocation_counts.h"
#include "launched.h"
#include "notify_socket.h"
#include "process_usage.h"
#include "settings/settings_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using namespace kvelto::idle;

namespace
{

using Clock = steady_clock;

// What the tick writes: 0x2B less 1 for the green lamp, 2 for the red one.
constexpr int GreenOn = 0x2A;
constexpr int RedOn = 0x29;
constexpr int AllOff = 0x2B;

// One state and how its tick shows on the control byte: the lamp flashes
// on once per period.
struct State {
    const char *name;
    std::uint8_t lines; // input 1 is a key switch (open arms), input 2 a fire loop
    int flash; // control byte while the lamp is on
    milliseconds period;
};

const State States[] = {
    {"disarmed", 0x00, GreenOn, 1000ms}, {"armed", 0x01, RedOn, 1000ms},
    {"alarm", 0x03, RedOn, 500ms}, // two red flashes a second, the siren time 0
};

struct Options {
    std::string program;
    int seconds = 60;
    bool service = false;
    bool board = true;
    std::vector<int> cores; // floor, lean tick, program; empty: not pinned
    std::string compare; // a second program measured beside the first
    int rounds = 1;
    bool allocations = false;
    int starts = 0;
    std::string callgrind; // folder of callgrind's files; empty: run plainly
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
        "usage: idle_meter PROGRAM [--seconds N] [--service] [--no-board] [--cores A,B,C] [--compare OTHER]\n"
        "                  [--rounds N] [--allocations] [--starts N] [--callgrind DIR]\n");
    std::exit(2);
}

std::vector<int> coreList(const std::string &text)
{
    std::vector<int> cores;
    std::istringstream in(text);
    for (std::string core; std::getline(in, core, ',');)
        cores.push_back(std::atoi(core.c_str()));
    if (cores.size() != 3)
        usage();
    return cores;
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::atoi(argv[++i]);
        else if (arg == "--starts" && i + 1 < argc)
            options.starts = std::atoi(argv[++i]);
        else if (arg == "--service")
            options.service = true;
        else if (arg == "--no-board")
            options.board = false;
        else if (arg == "--cores" && i + 1 < argc)
            options.cores = coreList(argv[++i]);
        else if (arg == "--compare" && i + 1 < argc)
            options.compare = std::filesystem::absolute(argv[++i]).string();
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--allocations")
            options.allocations = true;
        else if (arg == "--threads")
            ; // every figure is broken down by thread now
        else if (arg == "--callgrind" && i + 1 < argc)
            options.callgrind = std::filesystem::absolute(argv[++i]).string();
        else if (options.program.empty() && arg[0] != '-')
            options.program = std::filesystem::absolute(arg).string();
        else
            usage();
    }
    if (options.program.empty() || options.seconds < 1)
        usage();
    return options;
}

enum Role { FloorRole, LeanRole, ProgramRole, CompareRole };

int core(const Options &options, Role role)
{
    if (options.cores.empty())
        return -1;
    if (!options.compare.empty() && role != ProgramRole)
        return options.cores[role == CompareRole ? 1 : 0];
    return options.cores[std::size_t(role)];
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

// The folder the program runs in, with its settings, its Kvelto.conf and
// its port file, and the lean tick's port file; removed at the end.
class WorkFolder
{
public:
    // top: where the window stands, so that a second program's window is
    // not stacked over the first (a window covered whole is not painted).
    explicit WorkFolder(bool board, int top = 40)
        : top_(top)
    {
        char name[] = "/tmp/kvelto-idle-XXXXXX";
        if (!::mkdtemp(name)) {
            std::perror("idle_meter: mkdtemp");
            std::exit(1);
        }
        path_ = name;
        writeSettings();
        if (!board)
            writeFile("Kvelto.conf", "[wiring_board]\nshow = false\n");
        PortFile::create(file("port.bin"));
        PortFile::create(file("lean-port.bin"));
    }
    ~WorkFolder() { std::filesystem::remove_all(path_); }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    std::string file(const char *name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    // A key switch on input 1, a fire loop on input 2, door loops on the
    // rest; no delays and no siren time, so every state is reached in one
    // tick and stays as it is.
    void writeSettings()
    {
        kvelto::TSettingsRecord record;
        record.FormLeft = 40;
        record.FormTop = top_;
        record.LptPort = "$278";
        record.TimeExit = "0 ";
        record.TimeAlarm = "0 ";
        record.TimeIn = "0 ";
        record.InpMode = {5, 2, 1, 1, 1, 1, 1, 1};
        const kvelto::TSaveResult saved = kvelto::saveSettings(record, file("Kvelto.ini"));
        if (!saved.ok) {
            std::fprintf(stderr, "idle_meter: cannot write Kvelto.ini: %s\n", saved.reason.c_str());
            std::exit(1);
        }
    }
    void writeFile(const char *name, const std::string &bytes)
    {
        std::ofstream out(file(name), std::ios::binary);
        out << bytes;
        ::chmod(file(name).c_str(), 0600);
    }

    int top_;
    std::string path_;
};

// The folder the meter was started from holds the allocation counter.
std::string besideMeter(const char *name)
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The program on the work folder's port file, and what it is watched by.
class Program
{
public:
    Program(const Options &options, const WorkFolder &folder, const std::string &exe, int core)
        : folder_(folder)
        , patience_(options.callgrind.empty() ? 30s : 300s)
    {
        if (options.service)
            notify_ = std::make_unique<NotifySocket>(folder.file("notify.sock"));
        if (options.allocations)
            allocations_ = std::make_unique<AllocationCounts>(folder.file("allocations"));
        port_ = std::make_unique<PortFile>(folder.file("port.bin"));
        Launch launch;
        launch.folder = folder.path();
        launch.core = core;
        if (!options.callgrind.empty())
            launch.argv = {"valgrind", "--tool=callgrind",
                "--callgrind-out-file=" + options.callgrind + "/callgrind.out.%p"};
        launch.argv.insert(launch.argv.end(), {exe, "--virtual-port", "port.bin"});
        if (options.service) {
            launch.argv.push_back("--service");
            launch.environment = {{"NOTIFY_SOCKET", notify_->path()}, {"WATCHDOG_USEC", "5000000"}};
        }
        if (allocations_) {
            launch.environment.emplace_back("LD_PRELOAD", besideMeter("libidle_allocation_counter.so"));
            launch.environment.emplace_back("KVELTO_ALLOCATION_COUNTS", allocations_->path());
        }
        process_ = std::make_unique<Launched>(launch);
    }

    Launched &process() const { return *process_; }
    pid_t pid() const { return process_->pid(); }
    PortFile &port() const { return *port_; }
    NotifySocket *notify() const { return notify_.get(); }
    AllocationCounts *allocations() const { return allocations_.get(); }

    // Time from the start to the first control byte a tick writes; the
    // start-up itself writes only the direction bit.
    bool awaitFirstTick(duration<double, std::milli> &took) const
    {
        const auto deadline = process_->started() + patience_;
        while (Clock::now() < deadline) {
            const int value = port_->control();
            if (value == GreenOn || value == AllOff) {
                took = Clock::now() - process_->started();
                return true;
            }
            std::this_thread::sleep_for(200us);
        }
        return false;
    }

    std::uintmax_t logSize() const
    {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(folder_.file("Kvelto.log"), ec);
        return ec ? 0 : size;
    }

private:
    const WorkFolder &folder_;
    seconds patience_;
    std::unique_ptr<NotifySocket> notify_;
    std::unique_ptr<AllocationCounts> allocations_;
    std::unique_ptr<PortFile> port_;
    std::unique_ptr<Launched> process_;
};

// The floor and the lean tick, beside the program.
struct Companions {
    Companions(const Options &options, const WorkFolder &folder)
        : leanPort(folder.file("lean-port.bin"))
        , floor(
              Launch{{besideMeter("floor_wakeup")}, folder.path(), "floor.txt", {}, core(options, FloorRole)})
        , lean(Launch{{besideMeter("lean_tick"), folder.file("lean-port.bin")}, folder.path(), "lean.txt", {},
              core(options, LeanRole)})
    {
    }
    PortFile leanPort;
    Launched floor;
    Launched lean;
};

// The control bytes of some port files watched for a while: the values
// seen in each, and when its lamp came on.
struct Watch {
    std::set<int> values;
    std::vector<Clock::time_point> flashes;
};

std::vector<Watch> watch(const std::vector<const PortFile *> &ports, int flash, milliseconds span,
    milliseconds step, const std::vector<NotifySocket *> &sockets)
{
    std::vector<Watch> seen(ports.size());
    std::vector<int> last(ports.size(), -1);
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const int value = ports[i]->control();
            seen[i].values.insert(value);
            if (value == flash && last[i] != flash && last[i] != -1)
                seen[i].flashes.push_back(Clock::now());
            last[i] = value;
        }
        for (NotifySocket *notify : sockets)
            notify->drain();
        std::this_thread::sleep_for(step);
    }
    return seen;
}

// The tick runs in the state: only the state's two values, and the lamp
// coming on once a period.
bool onSchedule(const Watch &seen, const State &state, std::string &why)
{
    if (seen.values != std::set<int>{state.flash, AllOff}) {
        why = "control byte values";
        for (int v : seen.values)
            why += " " + std::to_string(v);
        return false;
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < seen.flashes.size(); ++i)
        gaps.push_back(duration<double, std::milli>(seen.flashes[i] - seen.flashes[i - 1]).count());
    if (gaps.size() < 2) {
        why = "the lamp flashed " + std::to_string(seen.flashes.size()) + " times in 3 s";
        return false;
    }
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    const double period = double(state.period.count());
    if (median < 0.9 * period || median > 1.1 * period) {
        why = "the lamp flashes every " + std::to_string(int(median)) + " ms";
        return false;
    }
    return true;
}

// Waits until gateway exchanges of the change are over: the log still and
// no thread coming or going for a while.
void settle(const Program &program, const std::vector<NotifySocket *> &sockets)
{
    const auto pause = [&](milliseconds span) { watch({}, 0, span, 100ms, sockets); };
    pause(2s);
    const auto deadline = Clock::now() + 30s;
    ProcessUsage before;
    readUsage(program.pid(), before);
    std::uintmax_t logBefore = program.logSize();
    while (Clock::now() < deadline) {
        pause(1500ms);
        ProcessUsage now;
        readUsage(program.pid(), now);
        const std::uintmax_t logNow = program.logSize();
        if (logNow == logBefore && usageBetween(before, now).threadsKept)
            return;
        before = now;
        logBefore = logNow;
    }
    std::fprintf(stderr, "idle_meter: the program did not settle within 30 s\n");
}

// callgrind_control on the program: zero the counts, and dump them.
bool callgrindControl(pid_t pid, const char *command)
{
    const std::string line
        = "callgrind_control " + std::string(command) + " " + std::to_string(pid) + " >/dev/null";
    return std::system(line.c_str()) == 0;
}

// The instructions counted in the newest dump of the program in dir.
std::uint64_t callgrindTotal(pid_t pid, const std::string &dir)
{
    const std::string prefix = "callgrind.out." + std::to_string(pid) + ".";
    int newest = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            newest = std::max(newest, std::atoi(name.c_str() + prefix.size()));
    }
    std::ifstream dump(dir + "/" + prefix + std::to_string(newest));
    for (std::string line; std::getline(dump, line);)
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            return std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    return 0;
}

// What one process used over the window.
struct Figure {
    double cpuPercent = 0; // of one core, from the scheduler's count
    double wakeupsPerSecond = 0;
    double preemptionsPerSecond = 0;
    bool threadsKept = true;
    ProcessUsage before, after;

    // Processor time per tick of 100 ms.
    double perTickUs() const { return cpuPercent / 100.0 * 1e5; }
};

class Window
{
public:
    explicit Window(pid_t pid)
        : pid_(pid)
    {
        readUsage(pid, figure_.before);
    }
    Figure end(double elapsed)
    {
        readUsage(pid_, figure_.after);
        const UsageBetween used = usageBetween(figure_.before, figure_.after);
        figure_.cpuPercent = 100.0 * double(used.runNs) / 1e9 / elapsed;
        figure_.wakeupsPerSecond = double(used.sleeps) / elapsed;
        figure_.preemptionsPerSecond = double(used.preemptions) / elapsed;
        figure_.threadsKept = used.threadsKept;
        return figure_;
    }

private:
    pid_t pid_;
    Figure figure_;
};

void printThreads(const Figure &f, double elapsed)
{
    for (const ThreadUsage &t : f.after.threads) {
        const ThreadUsage *b = f.before.thread(t.tid);
        if (!b)
            continue;
        const double ns = double(t.runNs - b->runNs);
        std::printf("        thread %-16s %7.0f ns/s  %6.2f µs per tick  wakeups %5.1f/s\n", t.name.c_str(),
            ns / elapsed, ns / elapsed / 10 / 1000, double(t.sleeps - b->sleeps) / elapsed);
    }
}

void printRow(const char *name, int core, const Figure &f, const Figure *floor, const std::string &extra)
{
    char ratio[16] = "     -";
    if (floor && floor->cpuPercent > 0)
        std::snprintf(ratio, sizeof ratio, "%6.2f", f.cpuPercent / floor->cpuPercent);
    char where[16] = "any";
    if (core >= 0)
        std::snprintf(where, sizeof where, "%d", core);
    std::printf("    %-18s %4s  %7.4f %%  %7.1f µs  %s  %5.1f/s  %s\n", name, where, f.cpuPercent,
        f.perTickUs(), ratio, f.wakeupsPerSecond, extra.c_str());
}

std::string platform()
{
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    return qpa && *qpa ? qpa : "default";
}

std::string mode(const Options &options)
{
    if (options.service)
        return "kvelto --service";
    return "window " + platform() + (options.board ? " + board" : "");
}

std::string flashes(std::size_t seen, std::size_t expected)
{
    return std::to_string(seen) + " flashes of " + std::to_string(expected);
}

// A program measured, and how its figures are named.
struct Subject {
    std::string name;
    int core;
    std::unique_ptr<WorkFolder> folder;
    std::unique_ptr<Program> program;
    std::optional<Window> window;
    std::uintmax_t logBefore = 0;
    long pingsBefore = 0;
    std::uint64_t allocsBefore = 0;
    std::uint64_t otherAllocsBefore = 0;
    std::vector<double> ratios; // to the floor, one a round
};

std::string programName(const Options &options, const std::string &exe)
{
    std::string name = mode(options);
    if (!options.compare.empty())
        name = std::filesystem::path(exe).filename().string() + (options.service ? " --service" : "");
    return name;
}

// Every thread of the process onto the core.
void pin(pid_t pid, int core)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ::sched_setaffinity(pid_t(std::atoi(task.path().filename().c_str())), sizeof cores, &cores);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The programs and the two beside them in one state.
class Measurement
{
public:
    Measurement(const Options &options, std::vector<Subject> &subjects, std::optional<Companions> &companions,
        const std::vector<NotifySocket *> &sockets)
        : options_(options)
        , subjects_(subjects)
        , companions_(companions)
        , sockets_(sockets)
    {
    }

    std::vector<const PortFile *> ports() const
    {
        std::vector<const PortFile *> ports;
        for (const Subject &s : subjects_)
            ports.push_back(&s.program->port());
        if (companions_)
            ports.push_back(&companions_->leanPort);
        return ports;
    }

    // False, with the reason told, when a tick does not run on schedule.
    bool enter(const State &state)
    {
        for (const Subject &s : subjects_)
            s.program->port().setLines(state.lines);
        if (companions_)
            companions_->leanPort.setLines(state.lines);
        for (const Subject &s : subjects_)
            settle(*s.program, sockets_);
        const std::vector<const PortFile *> watched = ports();
        const std::vector<Watch> proof = watch(watched, state.flash, 3s, 2ms, sockets_);
        std::string why;
        for (std::size_t i = 0; i < watched.size() && why.empty(); ++i)
            if (!onSchedule(proof[i], state, why) && i == subjects_.size())
                why = "the lean tick's " + why;
        if (why.empty())
            return true;
        std::fprintf(
            stderr, "idle_meter: %s: the tick is not on schedule (%s); no figure\n", state.name, why.c_str());
        return false;
    }

    // One window of options.seconds; false when a tick did not keep time.
    bool round(const State &state)
    {
        const pid_t first = subjects_[0].program->pid();
        if (!options_.callgrind.empty())
            callgrindControl(first, "-z");
        std::optional<Window> floorWindow, leanWindow;
        if (companions_) {
            floorWindow.emplace(companions_->floor.pid());
            leanWindow.emplace(companions_->lean.pid());
        }
        for (Subject &s : subjects_) {
            Program &p = *s.program;
            s.window.emplace(p.pid());
            s.logBefore = p.logSize();
            s.pingsBefore = p.notify() ? p.notify()->pings() : 0;
            s.allocsBefore = p.allocations() ? p.allocations()->mainThread() : 0;
            s.otherAllocsBefore = p.allocations() ? p.allocations()->otherThreads() : 0;
        }
        const auto t0 = Clock::now();
        // A look every 20 ms proves the ticks kept running; it costs them nothing.
        const std::vector<Watch> seen
            = watch(ports(), state.flash, std::chrono::seconds(options_.seconds), 20ms, sockets_);
        const double elapsed = duration<double>(Clock::now() - t0).count();
        std::vector<Figure> figures;
        for (Subject &s : subjects_)
            figures.push_back(s.window->end(elapsed));
        std::optional<Figure> floor, lean;
        if (companions_) {
            floor = floorWindow->end(elapsed);
            lean = leanWindow->end(elapsed);
            leanRatios_.push_back(lean->cpuPercent / floor->cpuPercent);
        }
        double instructionsPerSecond = 0;
        if (!options_.callgrind.empty() && callgrindControl(first, "-d"))
            instructionsPerSecond = double(callgrindTotal(first, options_.callgrind)) / elapsed;

        const std::size_t expected = std::size_t(options_.seconds * 1000 / state.period.count());
        const auto keptTime = [&](std::size_t n) { return n + 2 >= expected && n <= expected + 2; };
        bool ticked = true;
        for (const Watch &w : seen)
            ticked = ticked && keptTime(w.flashes.size());
        std::printf("  %-9s %.0f s, load %s\n", state.name, elapsed, loadAverage().c_str());
        std::printf("    %-18s %4s  %9s  %10s  %6s  %7s  %s\n", "process", "core", "core share", "per tick",
            "×floor", "wakeups", "proof");
        if (floor) {
            printRow("floor (poll)", core(options_, FloorRole), *floor, &*floor, "");
            printRow("lean tick", core(options_, LeanRole), *lean, &*floor,
                flashes(seen.back().flashes.size(), expected));
        }
        for (std::size_t i = 0; i < subjects_.size(); ++i) {
            Subject &s = subjects_[i];
            const Program &p = *s.program;
            const Figure &f = figures[i];
            if (floor)
                s.ratios.push_back(f.cpuPercent / floor->cpuPercent);
            std::string proofText = flashes(seen[i].flashes.size(), expected);
            if (p.notify())
                proofText += ", " + std::to_string(p.notify()->pings() - s.pingsBefore) + " watchdog pings";
            if (!f.threadsKept)
                proofText += " (threads came or went)";
            if (p.logSize() != s.logBefore)
                proofText += " (the log grew)";
            printRow(s.name.c_str(), s.core, f, floor ? &*floor : nullptr, proofText);
            printThreads(f, elapsed);
            if (p.allocations()) {
                const double ticks = elapsed * 10;
                std::printf(
                    "        allocations: %.2f per tick on the main thread, %.2f per tick on others\n",
                    double(p.allocations()->mainThread() - s.allocsBefore) / ticks,
                    double(p.allocations()->otherThreads() - s.otherAllocsBefore) / ticks);
            }
        }
        if (!options_.callgrind.empty())
            std::printf("        %.0f instructions per second (callgrind)\n", instructionsPerSecond);
        if (!ticked)
            std::fprintf(
                stderr, "idle_meter: %s: a tick did not keep its schedule while measured\n", state.name);
        return ticked;
    }

    // The programs trade cores, so that neither core's neighbours favour one.
    void swapCores()
    {
        if (subjects_.size() < 2 || options_.cores.empty())
            return;
        std::swap(subjects_[0].core, subjects_[1].core);
        for (const Subject &s : subjects_)
            pin(s.program->pid(), s.core);
    }

    void summary(const State &state)
    {
        std::printf("  %s, median of %zu rounds: lean tick %.2f", state.name, leanRatios_.size(),
            median(leanRatios_));
        for (Subject &s : subjects_) {
            std::printf(", %s %.2f", s.name.c_str(), median(s.ratios));
            s.ratios.clear();
        }
        std::printf(" × floor\n");
        leanRatios_.clear();
    }

private:
    const Options &options_;
    std::vector<Subject> &subjects_;
    std::optional<Companions> &companions_;
    const std::vector<NotifySocket *> &sockets_;
    std::vector<double> leanRatios_;
};

int measureStates(const Options &options)
{
    std::vector<Subject> subjects;
    std::vector<std::string> exes{options.program};
    if (!options.compare.empty())
        exes.push_back(options.compare);
    for (std::size_t i = 0; i < exes.size(); ++i) {
        Subject s;
        s.name = programName(options, exes[i]);
        s.core = core(options, i == 0 ? ProgramRole : CompareRole);
        s.folder = std::make_unique<WorkFolder>(options.board, i == 0 ? 40 : 640);
        s.program = std::make_unique<Program>(options, *s.folder, exes[i], s.core);
        subjects.push_back(std::move(s));
    }
    std::vector<NotifySocket *> sockets;
    for (const Subject &s : subjects) {
        duration<double, std::milli> firstTick{};
        if (!s.program->awaitFirstTick(firstTick)) {
            std::fprintf(stderr, "idle_meter: no first tick; the program said:\n%s\n",
                s.program->process().output().c_str());
            return 1;
        }
        std::printf("%s: start to first tick %.0f ms%s\n", s.name.c_str(), firstTick.count(),
            options.cores.empty() ? "" : "; each process pinned to the core shown");
        if (s.program->notify())
            sockets.push_back(s.program->notify());
    }
    std::optional<Companions> companions;
    if (options.callgrind.empty())
        companions.emplace(options, *subjects[0].folder);
    Measurement measurement(options, subjects, companions, sockets);
    int failures = 0;
    for (const State &state : States) {
        if (!measurement.enter(state)) {
            ++failures;
            continue;
        }
        for (int r = 0; r < options.rounds; ++r) {
            if (r > 0)
                measurement.swapCores();
            failures += measurement.round(state) ? 0 : 1;
        }
        if (options.rounds > 1 && companions)
            measurement.summary(state);
    }
    for (const Subject &s : subjects) {
        if (!s.program->process().running()) {
            std::fprintf(stderr, "idle_meter: the program ended by itself:\n%s\n",
                s.program->process().output().c_str());
            return 1;
        }
    }
    return failures ? 1 : 0;
}

int measureStarts(const Options &options)
{
    std::vector<double> times;
    for (int i = 0; i < options.starts; ++i) {
        WorkFolder folder(options.board);
        Program program(options, folder, options.program, core(options, ProgramRole));
        duration<double, std::milli> took{};
        if (!program.awaitFirstTick(took)) {
            std::fprintf(stderr, "idle_meter: no first tick; the program said:\n%s\n",
                program.process().output().c_str());
            return 1;
        }
        times.push_back(took.count());
        program.process().stop();
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: start to first tick, %d starts: median %.0f ms, fastest %.0f, slowest %.0f  load %s\n",
        mode(options).c_str(), options.starts, times[times.size() / 2], times.front(), times.back(),
        loadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    // Each figure as it comes, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return options.starts > 0 ? measureStarts(options) : measureStates(options);
}
