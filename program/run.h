#pragma once
// The whole program, as main runs it.

#include <QString>

#include <functional>

class TForm1;

namespace kvelto::program
{

// What a test build of the program changes; the shipped program leaves all
// of it empty.
struct ProgramHooks {
    // Host[:port] of the SMS gateway in place of the build's; Kvelto.conf's
    // [gateway] host still goes over it. Empty: the build's.
    QString gatewayHost;
    // After start-up, with the window's features running, before the loop.
    std::function<void(TForm1 &)> started;
};

// The command line, the settings commands, or the window and its features
// until the window closes; the exit status.
int run(int argc, char *argv[], const ProgramHooks &hooks = {});

} // namespace kvelto::program
