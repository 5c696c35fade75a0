// The program as the end-to-end tests run it: its gateway is the stub on
// loopback, and SIGUSR1 stops the tick for good, as a hang would, for the
// tests of the service manager's watchdog.
#include "program/run.h"

#include "app/mainform.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int stallPipe[2] = {-1, -1};

void onStallSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stallPipe[1], &byte, 1);
}

[[noreturn]] void stall()
{
    std::fputs("kvelto: stalled\n", stderr);
    std::fflush(stderr);
    for (;;)
        ::pause();
}

void stallOnSignal(TForm1 &form)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stallPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onStallSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    auto *notifier = new QSocketNotifier(stallPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [] { stall(); });
}

} // namespace

int main(int argc, char *argv[])
{
    kvelto::program::ProgramHooks hooks;
    hooks.gatewayHost = QStringLiteral(KVELTO_E2E_GATEWAY_HOST);
    hooks.started = stallOnSignal;
    return kvelto::program::run(argc, argv, hooks);
}
