// stub_gateway: the test gateway as a program, for end-to-end runs.
#include "stub_gateway.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

namespace
{

const char kUsage[] = "Usage: stub_gateway [options]\n"
                      "A stand-in SMS gateway: an HTTP server on 127.0.0.1 that answers every\n"
                      "request the same way. Prints the port it listens on as one line on stdout,\n"
                      "then serves until SIGINT or SIGTERM.\n"
                      "\n"
                      "  --port N          listen on port N (default 0: an ephemeral port)\n"
                      "  --body TEXT       answer body, bytes as given (default \"100\")\n"
                      "  --body-file FILE  answer body read from FILE\n"
                      "  --status N        HTTP status of the answer (default 200)\n"
                      "  --mode MODE       answer (default), truncate (half the body, then close),\n"
                      "                    close (close without answering) or silent (never answer)\n"
                      "  --delay-ms N      wait N ms before answering\n"
                      "  --log FILE        append each request target to FILE, one line per request,\n"
                      "                    written before the request is answered\n"
                      "  --help            this text\n";

int fail(const std::string &message)
{
    std::cerr << "stub_gateway: " << message << "\n" << kUsage;
    return 2;
}

bool toInt(const std::string &text, long low, long high, long &value)
{
    char *end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= low && value <= high;
}

} // namespace

int main(int argc, char **argv)
{
    using kvelto::test::StubReply;
    StubReply reply;
    reply.body = "100";
    long port = 0;
    std::string logPath;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc)
            return fail("missing value or unknown option: " + arg);
        const std::string value = argv[++i];
        long number = 0;
        if (arg == "--port") {
            if (!toInt(value, 0, 65535, port))
                return fail("bad port: " + value);
        } else if (arg == "--body") {
            reply.body = value;
        } else if (arg == "--body-file") {
            std::ifstream in(value, std::ios::binary);
            if (!in)
                return fail("cannot read " + value);
            reply.body.assign(std::istreambuf_iterator<char>(in), {});
        } else if (arg == "--status") {
            if (!toInt(value, 100, 999, number))
                return fail("bad status: " + value);
            reply.status = int(number);
        } else if (arg == "--mode") {
            if (value == "answer")
                reply.kind = StubReply::Kind::Answer;
            else if (value == "truncate")
                reply.kind = StubReply::Kind::Truncate;
            else if (value == "close")
                reply.kind = StubReply::Kind::Close;
            else if (value == "silent")
                reply.kind = StubReply::Kind::Silent;
            else
                return fail("bad mode: " + value);
        } else if (arg == "--delay-ms") {
            if (!toInt(value, 0, 3600000, number))
                return fail("bad delay: " + value);
            reply.delay = std::chrono::milliseconds(number);
        } else if (arg == "--log") {
            logPath = value;
        } else {
            return fail("unknown option: " + arg);
        }
    }

    // Wait for the stop signal in this thread only; the server thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kvelto::test::StubGateway gateway(reply);
    std::mutex logMutex;
    if (!logPath.empty()) {
        gateway.setOnRequest([&](const kvelto::test::StubRequest &request) {
            std::lock_guard lock(logMutex);
            std::ofstream out(logPath, std::ios::binary | std::ios::app);
            out << request.target << '\n';
            if (!out.flush())
                std::cerr << "stub_gateway: cannot append to " << logPath << '\n';
        });
    }
    if (!gateway.start(std::uint16_t(port))) {
        std::cerr << "stub_gateway: " << gateway.error() << '\n';
        return 1;
    }
    std::cout << gateway.port() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    gateway.stop();
    return 0;
}
