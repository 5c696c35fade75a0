#pragma once
// The program's command line: the options of both modes and the two settings
// commands. Parsing only; main acts on the result.

#include <string>
#include <vector>

namespace kvelto::service
{

struct Options {
    bool service = false; // no display: boxes become log lines
    std::string dir; // the folder of Kvelto.ini and the other files; empty: the current one
    bool userDir = false; // the user's own folder (userFolder()) in place of dir
    std::string virtualPort; // empty: the real ports
    bool showSettings = false;
    std::vector<std::string> assignments; // NAME=VALUE of --set
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error; // empty when the command line is good
    bool ok() const { return error.empty(); }
};

ParsedOptions parseCommandLine(int argc, const char *const argv[]);

// The folder of --user-dir: $XDG_STATE_HOME/kvelto, ~/.local/state/kvelto
// when that is unset or not absolute; empty when there is no home either.
std::string userFolder();

// The one line printed for a bad command line.
std::string usageLine(const std::string &program);
// What --help prints: the usage line and every option.
std::string helpText(const std::string &program);

} // namespace kvelto::service
