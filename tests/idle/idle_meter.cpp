// What the program costs while it stands guard: it runs the built program as
// a user would (a settings file, a virtual port, the window on whatever
// display the environment names), proves from the port file that the tick
// runs on schedule in each state, and only then measures processor time and
// wakeups over a window of seconds. A run that cannot show the tick running
// reports failure instead of a figure.
//
//   idle_meter PROGRAM [--seconds N] [--no-board] [--starts N] [--threads]
//              [--callgrind DIR]
//
// --no-board      Kvelto.conf switches the wiring board off
// --starts N      only start the program N times: time from start to first tick
// --threads       each figure broken down by thread as well
// --callgrind DIR run the program under callgrind and count the instructions
//                 of each state's window (a figure that the machine's load
//                 does not change; the processor figures then mean nothing)
#include "process_usage.h"
#include "settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using namespace kvelto::idle;

namespace
{

using Clock = steady_clock;

// Port "$278" is the third block of the port file.
constexpr off_t InputsByte = 17;
constexpr off_t ControlByte = 19;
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
    bool board = true;
    int starts = 0;
    bool threads = false;
    std::string callgrind; // folder of callgrind's files; empty: run plainly
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
        "usage: idle_meter PROGRAM [--seconds N] [--no-board] [--starts N] [--threads] [--callgrind DIR]\n");
    std::exit(2);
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
        else if (arg == "--no-board")
            options.board = false;
        else if (arg == "--threads")
            options.threads = true;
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

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return one;
}

// The folder the program runs in, with its settings, its Kvelto.conf and
// its port file; removed at the end.
class WorkFolder
{
public:
    explicit WorkFolder(bool board)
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
        std::string port(24, '\0');
        for (int k = 0; k < 3; ++k) {
            port[8 * k + 2] = char(0x78); // status
            port[8 * k + 4] = 3; // present, bidirectional
        }
        writeFile("port.bin", port);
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
        record.FormTop = 40;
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

    std::string path_;
};

// The program on the work folder's port file.
class Program
{
public:
    Program(const std::string &exe, const WorkFolder &folder, const std::string &callgrind = {})
        : folder_(folder)
        , patience_(callgrind.empty() ? 30s : 300s)
    {
        const std::string outFile = "--callgrind-out-file=" + callgrind + "/callgrind.out.%p";
        portFd_ = ::open(folder.file("port.bin").c_str(), O_RDWR | O_CLOEXEC);
        started_ = Clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.path().c_str()) != 0)
                ::_exit(126);
            const int out = ::open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (callgrind.empty())
                ::execl(exe.c_str(), exe.c_str(), "--virtual-port", "port.bin", static_cast<char *>(nullptr));
            else
                ::execlp("valgrind", "valgrind", "--tool=callgrind", outFile.c_str(), exe.c_str(),
                    "--virtual-port", "port.bin", static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (running() && !stop())
            std::fprintf(stderr, "idle_meter: the program did not end on SIGTERM\n");
        ::close(portFd_);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    pid_t pid() const { return pid_; }
    bool running()
    {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == 0)
            return pid_ > 0;
        std::fprintf(stderr, "idle_meter: the program ended with %s %d\n",
            WIFSIGNALED(status) ? "signal" : "code",
            WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        pid_ = -1;
        return false;
    }

    int control() const { return readByte(ControlByte); }
    void setLines(std::uint8_t lines)
    {
        if (::pwrite(portFd_, &lines, 1, InputsByte) != 1)
            std::perror("idle_meter: port file");
    }

    // Time from the start to the first control byte a tick writes; the
    // start-up itself writes only the direction bit.
    bool awaitFirstTick(duration<double, std::milli> &took) const
    {
        const auto deadline = started_ + patience_;
        while (Clock::now() < deadline) {
            const int value = control();
            if (value == GreenOn || value == AllOff) {
                took = Clock::now() - started_;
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

    std::string output() const
    {
        std::ifstream file(folder_.file("output.txt"));
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // SIGTERM, as a logout would send; true when the program ended.
    bool stop()
    {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }

private:
    int readByte(off_t offset) const
    {
        std::uint8_t value = 0;
        return ::pread(portFd_, &value, 1, offset) == 1 ? value : -1;
    }

    const WorkFolder &folder_;
    int portFd_ = -1;
    pid_t pid_ = -1;
    Clock::time_point started_;
    seconds patience_;
};

// The control byte watched for a while: the values seen, and when the lamp
// came on.
struct Watch {
    std::set<int> values;
    std::vector<Clock::time_point> flashes;
};

Watch watch(const Program &program, int flash, milliseconds span, milliseconds step)
{
    Watch seen;
    int last = -1;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        const int value = program.control();
        seen.values.insert(value);
        if (value == flash && last != flash && last != -1)
            seen.flashes.push_back(Clock::now());
        last = value;
        std::this_thread::sleep_for(step);
    }
    return seen;
}

// The tick runs in the state: only the state's two values, and the lamp
// coming on once a period.
bool onSchedule(const Program &program, const State &state, std::string &why)
{
    const Watch seen = watch(program, state.flash, 3s, 2ms);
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
void settle(const Program &program)
{
    std::this_thread::sleep_for(2s);
    const auto deadline = Clock::now() + 30s;
    ProcessUsage before;
    readUsage(program.pid(), before);
    std::uintmax_t logBefore = program.logSize();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(1500ms);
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

struct Figure {
    double cpuPercent = 0; // of one core, from the scheduler's count
    double tickCpuPercent = 0; // the same from utime + stime (1/CLK_TCK steps)
    double wakeupsPerSecond = 0;
    double preemptionsPerSecond = 0;
    std::size_t flashes = 0;
    std::uintmax_t logBytes = 0;
    bool threadsKept = true;
    double instructionsPerSecond = 0; // under callgrind
    ProcessUsage before, after;
};

Figure measure(const Program &program, const State &state, int seconds, const std::string &callgrind)
{
    Figure f;
    if (!callgrind.empty())
        callgrindControl(program.pid(), "-z");
    readUsage(program.pid(), f.before);
    const std::uintmax_t logBefore = program.logSize();
    const auto t0 = Clock::now();
    // A look every 20 ms proves the tick kept running; it costs the program nothing.
    const Watch seen = watch(program, state.flash, std::chrono::seconds(seconds), 20ms);
    const double elapsed = duration<double>(Clock::now() - t0).count();
    readUsage(program.pid(), f.after);
    if (!callgrind.empty() && callgrindControl(program.pid(), "-d"))
        f.instructionsPerSecond = double(callgrindTotal(program.pid(), callgrind)) / elapsed;
    const UsageBetween used = usageBetween(f.before, f.after);
    f.cpuPercent = 100.0 * double(used.runNs) / 1e9 / elapsed;
    f.tickCpuPercent
        = 100.0 * double(f.after.clockTicks - f.before.clockTicks) / double(::sysconf(_SC_CLK_TCK)) / elapsed;
    f.wakeupsPerSecond = double(used.sleeps) / elapsed;
    f.preemptionsPerSecond = double(used.preemptions) / elapsed;
    f.flashes = seen.flashes.size();
    f.logBytes = program.logSize() - logBefore;
    f.threadsKept = used.threadsKept;
    return f;
}

void printThreads(const Figure &f, int seconds)
{
    for (const ThreadUsage &t : f.after.threads) {
        const ThreadUsage *b = f.before.thread(t.tid);
        if (!b)
            continue;
        std::printf("    %-16s cpu %6.3f %%  wakeups %6.1f/s\n", t.name.c_str(),
            100.0 * double(t.runNs - b->runNs) / 1e9 / seconds, double(t.sleeps - b->sleeps) / seconds);
    }
}

std::string platform()
{
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    return qpa && *qpa ? qpa : "default";
}

int measureStates(const Options &options)
{
    WorkFolder folder(options.board);
    Program program(options.program, folder, options.callgrind);
    duration<double, std::milli> firstTick{};
    if (!program.awaitFirstTick(firstTick)) {
        std::fprintf(stderr, "idle_meter: no first tick; the program said:\n%s\n", program.output().c_str());
        return 1;
    }
    std::printf("%s, wiring board %s: start to first tick %.0f ms\n", platform().c_str(),
        options.board ? "on" : "off", firstTick.count());
    int failures = 0;
    for (const State &state : States) {
        program.setLines(state.lines);
        settle(program);
        std::string why;
        if (!onSchedule(program, state, why)) {
            std::fprintf(stderr, "idle_meter: %s: the tick is not on schedule (%s); no figure\n", state.name,
                why.c_str());
            ++failures;
            continue;
        }
        const Figure f = measure(program, state, options.seconds, options.callgrind);
        const std::size_t expected = std::size_t(options.seconds * 1000 / state.period.count());
        const bool ticked = f.flashes + 2 >= expected && f.flashes <= expected + 2;
        std::printf("  %-9s cpu %6.3f %% of one core (utime+stime %5.2f %%)  wakeups %5.1f/s  "
                    "preempted %4.1f/s  %zu flashes of %zu  load %s%s%s\n",
            state.name, f.cpuPercent, f.tickCpuPercent, f.wakeupsPerSecond, f.preemptionsPerSecond, f.flashes,
            expected, loadAverage().c_str(), f.threadsKept ? "" : "  (threads came or went)",
            f.logBytes ? "  (the log grew)" : "");
        if (!options.callgrind.empty())
            std::printf("            %.0f instructions per second (callgrind)\n", f.instructionsPerSecond);
        if (options.threads)
            printThreads(f, options.seconds);
        if (!ticked) {
            std::fprintf(
                stderr, "idle_meter: %s: the tick did not keep its schedule while measured\n", state.name);
            ++failures;
        }
    }
    if (!program.running()) {
        std::fprintf(stderr, "idle_meter: the program ended by itself:\n%s\n", program.output().c_str());
        return 1;
    }
    return failures ? 1 : 0;
}

int measureStarts(const Options &options)
{
    std::vector<double> times;
    for (int i = 0; i < options.starts; ++i) {
        WorkFolder folder(options.board);
        Program program(options.program, folder);
        duration<double, std::milli> took{};
        if (!program.awaitFirstTick(took)) {
            std::fprintf(
                stderr, "idle_meter: no first tick; the program said:\n%s\n", program.output().c_str());
            return 1;
        }
        times.push_back(took.count());
        program.stop();
    }
    std::sort(times.begin(), times.end());
    std::printf("%s, wiring board %s: start to first tick, %d starts: median %.0f ms, fastest %.0f, "
                "slowest %.0f  load %s\n",
        platform().c_str(), options.board ? "on" : "off", options.starts, times[times.size() / 2],
        times.front(), times.back(), loadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    return options.starts > 0 ? measureStarts(options) : measureStates(options);
}
