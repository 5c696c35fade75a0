// Program entry: the application, the main window and the message loop.
#include "form_link.h"
#include "kvelto_conf.h"
#include "mainform.h"
#include "wiringboard.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Logout, shutdown and Ctrl+C close the main window as the user's close does,
// so the settings are saved and the exit is logged.
void closeOnTerminationSignals(QWidget *window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        window->close();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

struct Options {
    const char *virtualPort = nullptr;
};

// The only option is --virtual-port FILE; anything else is refused.
bool parseOptions(int argc, char *argv[], Options &options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--virtual-port") == 0 && i + 1 < argc && !options.virtualPort)
            options.virtualPort = argv[++i];
        else if (std::strncmp(argv[i], "--virtual-port=", 15) == 0 && argv[i][15] && !options.virtualPort)
            options.virtualPort = argv[i] + 15;
        else
            return false;
    }
    return true;
}

// The board can be switched off in Kvelto.conf; a value not understood is
// logged and the board shown.
bool showWiringBoard(TForm1 &form, const kvelto::KveltoConf &conf)
{
    const qsizetype known = conf.problems().size();
    const bool show = conf.flag(QStringLiteral("wiring_board/show"), true);
    for (const QString &problem : conf.problems().mid(known))
        form.EvLog(problem, 0);
    return show;
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--virtual-port FILE]\n", argv[0]);
        return 2;
    }

    kvelto::smsSendGlobalInit();

    // The port file is checked before any window: a refusal needs no display.
    kvelto::Environment environment;
    std::unique_ptr<lptio::VirtualPortFile> boardFile;
    if (options.virtualPort) {
        std::string error;
        environment.portSystem = lptio::MakeVirtualSystem(options.virtualPort, error);
        if (!environment.portSystem) {
            std::fprintf(stderr, "kvelto: %s\n", error.c_str());
            return 1;
        }
        boardFile = lptio::VirtualPortFile::Open(options.virtualPort, error);
        if (!boardFile)
            std::fprintf(stderr, "kvelto: no wiring board: %s\n", error.c_str());
    }

#ifdef KVELTO_GATEWAY_HOST_OVERRIDE
    // The end-to-end tests' build talks to a stub gateway on loopback.
    environment.gatewayHost = QStringLiteral(KVELTO_GATEWAY_HOST_OVERRIDE);
#endif

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kvelto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ольтрен"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kvelto/icon.png")));

    int status = 1;
    {
        TForm1 form(std::move(environment));
        if (!form.terminatedAtStart()) {
            closeOnTerminationSignals(&form);
            form.show();
            const kvelto::KveltoConf conf = kvelto::KveltoConf::load(QDir::currentPath());
            // The broker Kvelto.conf names, if any; gone before the window.
            const auto broker = kvelto::mqtt::linkToBroker(form, conf);

            // On a virtual port the other side of the connector gets a window too.
            std::unique_ptr<kvelto::WiringBoard> board;
            if (boardFile && showWiringBoard(form, conf)) {
                board = kvelto::makeWiringBoard(form, std::move(boardFile));
                board->move(form.frameGeometry().topRight() + QPoint(8, 0));
                board->show();
            }
            status = app.exec();
        }
    }
    // An exchange still in flight ends quietly; the exit waits for it only briefly.
    kvelto::waitForSmsWorkers(2000);
    return status;
}
