#pragma once
// A scripted HTTP server on 127.0.0.1 standing in for the SMS gateway in tests.
// One connection at a time, handled on the server's own thread: the request
// head is recorded, then answered the way the current reply says.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvelto::test
{

struct StubRequest {
    std::string method;
    std::string target;
    std::string version; // "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers; // in arrival order

    // Value of the first header of that name (case-insensitive), or "" when absent.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

struct StubReply {
    enum class Kind {
        Answer, // status line, headers and the whole body
        Truncate, // announces the body's length, sends half of it and closes
        Close, // closes the connection without a byte
        Silent, // never answers; holds the connection until the client leaves or stop()
    };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0}; // before answering (or closing)
    // Set: the body is `body` over and over up to this many bytes, sent piece
    // by piece, so that a body of any size costs the stub no memory.
    std::size_t bodySize = 0;
    // "{target}" in the body stands for the request's target, as an error
    // page that quotes the URL it could not find.
    bool echoTarget = false;
    // With echoTarget: the target quoted as a gateway that decodes the query
    // and answers in UTF-8 would: its %XX escapes decoded as code page 1251
    // and written out in UTF-8.
    bool echoInUtf8 = false;
};

class StubGateway
{
public:
    StubGateway();
    explicit StubGateway(StubReply reply);
    ~StubGateway();
    StubGateway(const StubGateway &) = delete;
    StubGateway &operator=(const StubGateway &) = delete;

    // Listens on 127.0.0.1:port (0: an ephemeral one). False with a reason in error().
    bool start(std::uint16_t port = 0);
    // Ends any held connection and the server thread. Also done by the destructor.
    void stop();

    std::uint16_t port() const { return m_port; }
    std::string hostPort() const; // "127.0.0.1:<port>"
    std::string error() const { return m_error; }

    // The reply for every request from now on.
    void setReply(StubReply reply);

    // Called on the server thread for each request, before it is answered.
    void setOnRequest(std::function<void(const StubRequest &)> callback);

    std::vector<StubRequest> requests() const;
    // The reply each of them got (or is getting), in the same order.
    std::vector<StubReply> replies() const;
    std::size_t requestCount() const;
    // Waits until at least count requests have arrived, at most timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void serve();
    void handle(int fd);
    bool waitReadable(int fd, std::chrono::milliseconds timeout) const;
    bool readHead(int fd, std::string &head) const;
    bool pause(std::chrono::milliseconds delay) const;

    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::uint16_t m_port = 0;
    std::string m_error;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    StubReply m_reply;
    std::function<void(const StubRequest &)> m_onRequest;
    std::vector<StubRequest> m_requests;
    std::vector<StubReply> m_replies;
};

// Splits a request head ("GET /x HTTP/1.0\r\nName: value\r\n...") into its parts.
bool parseRequestHead(const std::string &head, StubRequest &request);

} // namespace kvelto::test
