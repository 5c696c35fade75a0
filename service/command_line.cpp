#include "service/command_line.h"

#include <cstdlib>
#include <string_view>

namespace kvelto::service
{

namespace
{

bool isOption(std::string_view arg)
{
    return arg.size() > 2 && arg.substr(0, 2) == "--";
}

// "--name VALUE" or "--name=VALUE"; false when `arg` is not this option.
// A missing or empty value is an error.
bool takeValue(
    std::string_view name, int argc, const char *const argv[], int &i, std::string &value, std::string &error)
{
    const std::string_view arg = argv[i];
    if (arg.substr(0, name.size()) != name)
        return false;
    const std::string_view rest = arg.substr(name.size());
    if (!rest.empty() && rest.front() != '=')
        return false;
    if (!value.empty()) {
        error = std::string(name) + " given twice";
        return true;
    }
    if (rest.empty()) {
        if (i + 1 < argc)
            value = argv[++i];
    } else {
        value = rest.substr(1);
    }
    if (value.empty())
        error = std::string(name) + " needs a value";
    return true;
}

} // namespace

ParsedOptions parseCommandLine(int argc, const char *const argv[])
{
    ParsedOptions parsed;
    Options &o = parsed.options;
    std::string &error = parsed.error;
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--service") {
            o.service = true;
        } else if (arg == "--user-dir") {
            o.userDir = true;
        } else if (arg == "--show-settings") {
            o.showSettings = true;
        } else if (arg == "--set") {
            // Every argument up to the next option is one NAME=VALUE.
            const std::size_t before = o.assignments.size();
            while (i + 1 < argc && !isOption(argv[i + 1]))
                o.assignments.emplace_back(argv[++i]);
            if (o.assignments.size() == before)
                error = "--set needs NAME=VALUE";
        } else if (takeValue("--dir", argc, argv, i, o.dir, error)
            || takeValue("--virtual-port", argc, argv, i, o.virtualPort, error)) {
        } else {
            error = "unknown argument " + std::string(arg);
        }
    }
    if (!error.empty() || o.help || o.version)
        return parsed;
    for (const std::string &assignment : o.assignments)
        if (assignment.find('=') == std::string::npos)
            error = "--set takes NAME=VALUE, not " + assignment;
    if (o.userDir && !o.dir.empty())
        error = "--dir and --user-dir go separately";
    const bool command = o.showSettings || !o.assignments.empty();
    if (!error.empty())
        return parsed;
    if (o.showSettings && !o.assignments.empty())
        error = "--show-settings and --set go separately";
    else if (command && (o.service || !o.virtualPort.empty()))
        error = "--show-settings and --set take no --service or --virtual-port";
    return parsed;
}

std::string userFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/kvelto";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/kvelto";
    return {};
}

std::string usageLine(const std::string &program)
{
    return "usage: " + program
        + " [--service] [--dir DIR | --user-dir] [--virtual-port FILE] | [--dir DIR | --user-dir] "
          "--show-settings | [--dir DIR | --user-dir] --set NAME=VALUE... | --help | --version\n";
}

std::string helpText(const std::string &program)
{
    return usageLine(program)
        + "\n"
          "Runs the alarm controller in its window, or with --service without one.\n"
          "\n"
          "  --service            run without a display: every message box becomes a log\n"
          "                       line and a line on standard error, and a guard that a\n"
          "                       restart interrupted is taken up again\n"
          "  --dir DIR            the folder of Kvelto.ini, Kvelto.log, Kvelto.conf and\n"
          "                       Kvelto.state (default: the current folder)\n"
          "  --user-dir           the user's own folder, $XDG_STATE_HOME/kvelto\n"
          "                       (~/.local/state/kvelto), made when missing\n"
          "  --virtual-port FILE  simulated parallel ports kept in FILE, not the real ones\n"
          "  --show-settings      print the settings in Kvelto.ini, password masked\n"
          "  --set NAME=VALUE...  change settings in Kvelto.ini, named as --show-settings\n"
          "                       prints them; a refused value leaves the file untouched\n"
          "  --version            the program's name and version\n"
          "  --help               this text\n"
          "\n"
          "The manual: man kvelto\n";
}

} // namespace kvelto::service
