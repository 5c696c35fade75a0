/*
 * Starts a measured program in its own folder and keeps its pid until the child is reaped; port
 * files are read and written one byte at a time, by offset. The constructor forks, and the
 * parent's half only records pid and start time. running() and stop() both reap the child and then
 * set the pid to -1, so a later call of either finds nothing left to wait for.
 */
#include "launched.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvelto::idle
{

namespace
{

// Port "$278" is the third block of the file.
constexpr off_t InputsByte = 17;
// Blocks are 8 bytes, so the third starts at 16: inputs at 16 + 1, control at 16 + 3.
constexpr off_t ControlByte = 19;

} // namespace

Launched::Launched(const Launch &launch)
    : outputPath_(launch.folder + "/" + launch.output)
{
    std::vector<char *> argv;
    for (const std::string &arg : launch.argv)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    // The parent leaves here, also when fork failed: pid_ is then -1, which running() and stop()
    // take as no process.
    if (pid_ != 0)
        return;
    if (::chdir(launch.folder.c_str()) != 0)
        ::_exit(126);
    // Opened after chdir, so the relative name lands in the work folder, where outputPath_ looks
    // for it.
    const int out = ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    for (const auto &[name, value] : launch.environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    if (launch.core >= 0) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        CPU_SET(launch.core, &cores);
        // Pid 0 means the caller, and the mask survives exec, so the started program inherits it.
        if (::sched_setaffinity(0, sizeof cores, &cores) != 0) {
            std::perror("idle_meter: core");
            ::_exit(126);
        }
    }
    ::execvp(argv[0], argv.data());
    // Reached only when exec failed; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    std::perror("idle_meter: exec");
    ::_exit(127);
}

Launched::~Launched()
{
    // A child that has already ended is reaped and reported by running(), and stop() is not
    // called.
    if (running() && !stop())
        std::fprintf(stderr, "idle_meter: %d did not end on SIGTERM\n", int(pid_));
}

bool Launched::running()
{
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == 0)
        return pid_ > 0;
    std::fprintf(stderr, "idle_meter: %d ended with %s %d\n", int(pid_),
        WIFSIGNALED(status) ? "signal" : "code",
        WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    pid_ = -1;
    return false;
}

bool Launched::stop()
{
    if (pid_ <= 0)
        return true;
    ::kill(pid_, SIGTERM);
    // 200 looks 50 ms apart make up the 10 s.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
}

std::string Launched::output() const
{
    std::ifstream file(outputPath_);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void PortFile::create(const std::string &path)
{
    std::string port(24, '\0');
    for (int k = 0; k < 3; ++k) {
        port[8 * k + 2] = char(0x78); // status
        port[8 * k + 4] = 3; // present, bidirectional
    }
    std::ofstream(path, std::ios::binary) << port;
    ::chmod(path.c_str(), 0600);
}

PortFile::PortFile(const std::string &path)
    : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC))
{
    if (fd_ < 0) {
        std::perror("idle_meter: port file");
        std::exit(1);
    }
}

PortFile::~PortFile()
{
    ::close(fd_);
}

int PortFile::control() const
{
    std::uint8_t value = 0;
    // The byte widens to int, so a control byte of 0xFF gives 255 and stays distinct from -1.
    return ::pread(fd_, &value, 1, ControlByte) == 1 ? value : -1;
}

void PortFile::setLines(std::uint8_t lines)
{
    if (::pwrite(fd_, &lines, 1, InputsByte) != 1)
        std::perror("idle_meter: port file");
}

} // namespace kvelto::idle
