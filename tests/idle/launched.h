#pragma once
// The processes the idle meter starts and watches: the program, and the two
// it measures the program against (the floor and the lean tick), each in
// the meter's work folder, pinned to a core of its own when asked, and the
// port files whose control byte shows their ticks.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kvelto::idle
{

struct Launch {
    std::vector<std::string> argv; // argv[0] is run as it is named (a path)
    std::string folder; // the working folder; output.txt there takes both outputs
    std::string output = "output.txt";
    std::vector<std::pair<std::string, std::string>> environment; // added
    int core = -1; // the one core it may run on; -1: any
};

// A started process, sent SIGTERM (and SIGKILL if it stays) when it goes.
class Launched
{
public:
    explicit Launched(const Launch &launch);
    ~Launched();
    Launched(const Launched &) = delete;
    Launched &operator=(const Launched &) = delete;

    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point started() const { return started_; }
    // False, with the reason on standard error, once it has ended.
    bool running();
    // SIGTERM, as a logout would send; true when it ended within 10 s.
    bool stop();
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::string outputPath_;
    std::chrono::steady_clock::time_point started_;
};

// A 24-byte port file, seen through a descriptor of the meter's own.
class PortFile
{
public:
    // Three ports present and bidirectional, nothing else set.
    static void create(const std::string &path);
    explicit PortFile(const std::string &path);
    ~PortFile();
    PortFile(const PortFile &) = delete;
    PortFile &operator=(const PortFile &) = delete;

    // The control byte of port "$278"; -1 when it cannot be read.
    int control() const;
    void setLines(std::uint8_t lines);

private:
    int fd_ = -1;
};

} // namespace kvelto::idle
