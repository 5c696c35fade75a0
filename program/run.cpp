// The program: the command line, the application, the main window, its
// features and the message loop; in service mode without a display.
#include "program/run.h"

#include "gateway/gateway_conf.h"
#include "service/command_line.h"
#include "service/folder_lock.h"
#include "service/journal_echo.h"
#include "service/qt_messages.h"
#include "app/mainform.h"
#include "program/program_features.h"
#include "eventloop/poll_dispatcher.h"
#include "service/settings_command.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

namespace kvelto::program
{

namespace
{

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Logout, shutdown, a service stop and Ctrl+C close the main window as the
// user's close does, so the settings are saved and the exit is logged, but
// never wait on a message box: nobody may be there to answer it. The
// signals are caught from the first line of main on: one that comes while
// the program starts waits for the message loop, and a box of the start-up
// is closed for it (see dismissStartUpBoxes).
bool catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

// The settings commands end by the signal as any command does: they replace
// files whole, so a kill leaves the old file or the new one.
void stopCatchingTerminationSignals()
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        std::signal(sig, SIG_DFL);
    char byte = 0;
    if (signalPipe[0] >= 0 && ::recv(signalPipe[0], &byte, 1, MSG_DONTWAIT) == 1)
        std::exit(1); // a signal came already
}

// While the window starts, a signal cannot close it yet; a box of the
// start-up waiting for OK is closed for it, so the start goes on to the
// message loop, where the signal closes the window.
QSocketNotifier *dismissStartUpBoxes()
{
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    return notifier;
}

void closeOnTerminationSignals(TForm1 *window)
{
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        // A window never shown (service mode) ends no event loop by closing.
        if (window->closeBySignal())
            QCoreApplication::quit();
    });
}

// The gateway the program would use here, after the settings: Kvelto.conf
// over the build's values.
void printGatewayInForce(const ProgramHooks &hooks)
{
    GatewaySettings base = GatewaySettings::built();
    if (!hooks.gatewayHost.isEmpty())
        base.host = hooks.gatewayHost;
    const KveltoConf conf = KveltoConf::load(QDir::currentPath());
    for (const QString &problem : conf.problems())
        std::fputs(("# " + problem + u'\n').toLocal8Bit().constData(), stdout);
    for (const QString &line : gateway::GatewayConf::read(conf, base).inForce())
        std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
}

} // namespace

int run(int argc, char *argv[], const ProgramHooks &hooks)
{
    // First of all: a signal from here on closes the program as it should.
    const bool signalsCaught = catchTerminationSignals();
    const service::ParsedOptions parsed = service::parseCommandLine(argc, argv);
    if (!parsed.ok()) {
        std::fputs(service::usageLine(argv[0]).c_str(), stderr);
        return 2;
    }
    const service::Options &options = parsed.options;
    if (options.help) {
        std::fputs(service::helpText(argv[0]).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("kvelto " KVELTO_VERSION "\n", stdout);
        return 0;
    }

    // A port file named on the command line is where the caller meant it.
    std::string virtualPort = options.virtualPort;
    if (!virtualPort.empty())
        virtualPort = std::filesystem::absolute(virtualPort).string();
    // Every file of the program is named without a folder: the working one.
    std::string dir = options.dir;
    if (options.userDir) {
        dir = service::userFolder();
        std::error_code failed;
        const bool made = !dir.empty() && std::filesystem::create_directories(dir, failed);
        if (dir.empty() || failed) {
            std::fprintf(stderr, "kvelto: cannot make the user's folder %s: %s\n",
                dir.empty() ? "(no HOME)" : dir.c_str(), failed.message().c_str());
            return 1;
        }
        // It will hold the gateway password and the telephone numbers.
        if (made)
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, failed);
    }
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "kvelto: cannot use folder %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    if (options.showSettings || !options.assignments.empty()) {
        stopCatchingTerminationSignals();
        if (!options.showSettings)
            return service::setSettings(options.assignments);
        const int status = service::showSettings();
        if (status == 0)
            printGatewayInForce(hooks);
        return status;
    }

    const service::FolderLock running(".", service::FolderLock::Kind::Program);
    // A folder that cannot be locked at all (no read permission) is no
    // second program: that one goes on, as it always did.
    if (running.busy()) {
        std::fprintf(stderr,
            "kvelto: another Kvelto already runs in %s; a second one would send every message twice, so "
            "this one ends\n",
            std::filesystem::current_path().c_str());
        return 1;
    }
    if (options.service) {
        // No display, no window manager, no X server: nothing is shown.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Every log line goes there too, from the tick: it must never wait.
        service::neverWaitOnStandardError();
        // Qt's own warnings too, from its first, with a priority of their own.
        service::echoQtMessagesToJournal();
    } else if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        // The window's repaints, a lamp's flash twice a second, are small:
        // sent to the X server through its socket they cost nothing more,
        // where through shared memory each brings an answer back that wakes
        // the program twice more (its X thread, then the window's).
        qputenv("QT_XCB_NO_MITSHM", "1");
    }

    kvelto::smsSendGlobalInit();

    // The port file is checked before any window: a refusal needs no display.
    kvelto::Environment environment;
    std::unique_ptr<lptio::VirtualPortFile> boardFile;
    if (!virtualPort.empty()) {
        std::string error;
        environment.portSystem = lptio::MakeVirtualSystem(virtualPort, error);
        if (!environment.portSystem) {
            std::fprintf(stderr, "kvelto: %s\n", error.c_str());
            return 1;
        }
        if (!options.service) {
            boardFile = lptio::VirtualPortFile::Open(virtualPort, error);
            if (!boardFile)
                std::fprintf(stderr, "kvelto: no wiring board: %s\n", error.c_str());
        }
    }

    if (!hooks.gatewayHost.isEmpty())
        environment.gateway.host = hooks.gatewayHost;
    environment.neverShown = options.service;

    // Nothing is shown in service mode, so its loop need only poll; what an
    // idle wake-up costs is paid ten times a second for as long as it runs.
    if (options.service)
        QCoreApplication::setEventDispatcher(new eventloop::PollDispatcher);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kvelto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ольтрен"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kvelto/icon.png")));

    // Everything beyond the window's design, attached before its start-up.
    ProgramFeatures features(options.service, environment);

    int status = 1;
    {
        std::unique_ptr<QSocketNotifier> startUpSignals(signalsCaught ? dismissStartUpBoxes() : nullptr);
        TForm1 form(std::move(environment));
        startUpSignals.reset();
        if (!form.terminatedAtStart()) {
            if (signalsCaught)
                closeOnTerminationSignals(&form);
            if (!options.service)
                form.show();
            const ProgramFeatures::Running besideWindow = features.start(form, std::move(boardFile));
            if (hooks.started)
                hooks.started(form);
            status = app.exec();
            if (status == 0)
                status = form.exitCode();
        }
    }
    // An exchange still in flight ends quietly; the exit waits for it only briefly.
    kvelto::waitForSmsWorkers(2000);
    return status;
}

} // namespace kvelto::program
