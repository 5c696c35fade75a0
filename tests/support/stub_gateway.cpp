#include "stub_gateway.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvelto::test
{

namespace
{

constexpr std::size_t kMaxHead = 64 * 1024;

// One code-page-1251 byte in UTF-8: ASCII as it is, the Cyrillic letters
// (and Ё, ё) as theirs, anything else as '?'.
std::string cp1251ToUtf8(unsigned char c)
{
    unsigned code = c;
    if (c >= 0xC0)
        code = 0x410 + (c - 0xC0);
    else if (c == 0xA8)
        code = 0x401;
    else if (c == 0xB8)
        code = 0x451;
    else if (c >= 0x80)
        return "?";
    if (code < 0x80)
        return std::string(1, char(code));
    return {char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F))};
}

std::string decodedAsUtf8(const std::string &target)
{
    const auto hex = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
    std::string out;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size()
            && std::isxdigit(static_cast<unsigned char>(target[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
            out += cp1251ToUtf8(static_cast<unsigned char>(hex(target[i + 1]) * 16 + hex(target[i + 2])));
            i += 2;
        } else {
            out += cp1251ToUtf8(static_cast<unsigned char>(target[i]));
        }
    }
    return out;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The first `size` bytes of `body` repeated; false when the client left.
bool sendBody(int fd, const std::string &body, std::size_t size)
{
    if (body.empty())
        return size == 0;
    std::string piece;
    while (piece.size() < 64 * 1024)
        piece += body;
    while (size > 0) {
        const std::size_t n = std::min(size, piece.size());
        if (!sendAll(fd, piece.data(), n))
            return false;
        size -= n;
    }
    return true;
}

std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

std::string StubRequest::header(const std::string &name) const
{
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

bool StubRequest::hasHeader(const std::string &name) const
{
    for (const auto &entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

bool parseRequestHead(const std::string &head, StubRequest &request)
{
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return false;
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = requestLine.substr(sp2 + 1);
    request.headers.clear();
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line
            = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        if (line.empty())
            break;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    return true;
}

StubGateway::StubGateway() = default;

StubGateway::StubGateway(StubReply reply)
    : m_reply(std::move(reply))
{
}

StubGateway::~StubGateway()
{
    stop();
}

bool StubGateway::start(std::uint16_t port)
{
    if (m_thread.joinable()) {
        m_error = "already started";
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        stop();
        return false;
    }
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(m_listenFd, 16) != 0) {
        m_error = std::string("bind/listen: ") + std::strerror(errno);
        stop();
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void StubGateway::stop()
{
    if (m_wakeWrite >= 0) {
        // Never read: the pipe stays readable, so every wait sees the stop.
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    closeFd(m_listenFd);
    closeFd(m_wakeRead);
    closeFd(m_wakeWrite);
}

std::string StubGateway::hostPort() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

void StubGateway::setReply(StubReply reply)
{
    std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
}

void StubGateway::setOnRequest(std::function<void(const StubRequest &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onRequest = std::move(callback);
}

std::vector<StubReply> StubGateway::replies() const
{
    std::lock_guard lock(m_mutex);
    return m_replies;
}

std::vector<StubRequest> StubGateway::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t StubGateway::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool StubGateway::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

bool StubGateway::waitReadable(int fd, std::chrono::milliseconds timeout) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeout.count() < 0 ? -1 : int(timeout.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (fds[1].revents & POLLIN))
            return false;
        return fds[0].revents != 0;
    }
}

bool StubGateway::pause(std::chrono::milliseconds delay) const
{
    if (delay.count() <= 0)
        return true;
    pollfd wake{m_wakeRead, POLLIN, 0};
    const int n = ::poll(&wake, 1, int(delay.count()));
    return n == 0;
}

bool StubGateway::readHead(int fd, std::string &head) const
{
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHead || !waitReadable(fd, std::chrono::seconds(10)))
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        head.append(buf, std::size_t(n));
    }
    return true;
}

void StubGateway::serve()
{
    for (;;) {
        if (!waitReadable(m_listenFd, std::chrono::milliseconds(-1)))
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        handle(fd);
        ::close(fd);
    }
}

void StubGateway::handle(int fd)
{
    std::string head;
    StubRequest request;
    if (!readHead(fd, head) || !parseRequestHead(head, request))
        return;

    StubReply reply;
    std::function<void(const StubRequest &)> onRequest;
    {
        std::lock_guard lock(m_mutex);
        reply = m_reply;
        onRequest = m_onRequest;
    }
    if (onRequest)
        onRequest(request);
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        m_replies.push_back(reply);
    }
    m_arrived.notify_all();

    if (!pause(reply.delay))
        return;
    switch (reply.kind) {
    case StubReply::Kind::Close: return;
    case StubReply::Kind::Silent: {
        char buf[256];
        while (waitReadable(fd, std::chrono::milliseconds(-1))) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EINTR))
                return; // the client gave up
        }
        return;
    }
    case StubReply::Kind::Answer:
    case StubReply::Kind::Truncate: {
        if (reply.echoTarget) {
            const std::string placeholder = "{target}";
            const std::string quoted = reply.echoInUtf8 ? decodedAsUtf8(request.target) : request.target;
            for (auto at = reply.body.find(placeholder); at != std::string::npos;
                 at = reply.body.find(placeholder, at + quoted.size()))
                reply.body.replace(at, placeholder.size(), quoted);
        }
        const std::size_t size = reply.bodySize > 0 ? reply.bodySize : reply.body.size();
        const bool truncate = reply.kind == StubReply::Kind::Truncate;
        const std::string head = "HTTP/1.0 " + std::to_string(reply.status) + ' ' + reasonPhrase(reply.status)
            + "\r\nContent-Type: text/html; charset=windows-1251"
            + "\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
        if (sendAll(fd, head.data(), head.size()) && sendBody(fd, reply.body, truncate ? size / 2 : size))
            ::shutdown(fd, SHUT_WR);
        return;
    }
    }
}

} // namespace kvelto::test
