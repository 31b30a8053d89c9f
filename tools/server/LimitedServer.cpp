#include "LimitedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvio::tools {

namespace {

using Clock = std::chrono::steady_clock;

// What the library reads from a socket at once; its request line reader asks for one byte at a time.
constexpr std::size_t kReadBufferBytes = 4096;

// The long header lines of the reply being made on this thread (addLongReplyHeader()), each ended by
// CR LF: the stream puts them into the reply's head as it writes it.
thread_local std::string t_longReplyHeaders;

constexpr char kTooManyConnections[] = "HTTP/1.0 503 Service Unavailable\r\nConnection: close\r\n"
                                       "Content-Length: 0\r\n\r\n";

bool addressOf(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    ip = text;
    return true;
}

// Milliseconds to wait for a socket, within the per-read limit and the request's deadline.
int waitMilliseconds(std::chrono::milliseconds perRead, const std::optional<Clock::time_point>& deadline) {
    auto wait = perRead;
    if (deadline)
        wait =
            std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()));
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

bool ready(socket_t sock, short events, int milliseconds) {
    pollfd entry{sock, events, 0};
    int got;
    do {
        got = ::poll(&entry, 1, milliseconds);
    } while (got < 0 && errno == EINTR);
    return got > 0;
}

// The library's socket stream, with a deadline on reading: past it, reading fails as a timed-out read
// does, and the library ends the connection.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, std::chrono::milliseconds readLimit, std::chrono::milliseconds writeLimit)
        : m_sock(sock), m_readLimit(readLimit), m_writeLimit(writeLimit), m_buffer(kReadBufferBytes) {}

    void setDeadline(std::optional<Clock::time_point> deadline) { m_deadline = deadline; }
    bool hasBufferedBytes() const { return m_offset < m_filled; }

    bool is_readable() const override {
        if (m_deadline && Clock::now() >= *m_deadline)
            return false;
        return ready(m_sock, POLLIN, waitMilliseconds(m_readLimit, m_deadline));
    }

    bool is_writable() const override {
        if (!ready(m_sock, POLLOUT, static_cast<int>(m_writeLimit.count())))
            return false;
        // A peer that closed its side: nothing to write to.
        if (ready(m_sock, POLLIN, 0)) {
            char byte;
            return ::recv(m_sock, &byte, 1, MSG_PEEK) > 0;
        }
        return true;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (m_offset < m_filled) {
            // Bytes already received count as arrived in time.
            const size_t count = std::min(size, m_filled - m_offset);
            std::memcpy(ptr, m_buffer.data() + m_offset, count);
            m_offset += count;
            return static_cast<ssize_t>(count);
        }
        if (!is_readable())
            return -1;
        if (size >= m_buffer.size())
            return receive(ptr, size);
        const ssize_t got = receive(m_buffer.data(), m_buffer.size());
        if (got <= 0)
            return got;
        const size_t count = std::min(size, static_cast<size_t>(got));
        std::memcpy(ptr, m_buffer.data(), count);
        m_offset = count;
        m_filled = static_cast<size_t>(got);
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!t_longReplyHeaders.empty())
            return writeHeadWithLongHeaders(std::string_view(ptr, size));
        if (!is_writable())
            return -1;
        return send(ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_sock, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(m_sock, false, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    ssize_t send(const char* ptr, size_t size) {
        ssize_t sent;
        do {
            sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    // The library writes a reply's status line and headers in one piece, ended by an empty line:
    // the long header lines go before that empty line, and the piece is sent whole.
    ssize_t writeHeadWithLongHeaders(std::string_view piece) {
        const size_t end = piece.find("\r\n\r\n");
        if (!piece.starts_with("HTTP/1.") || end == std::string_view::npos) {
            if (!is_writable())
                return -1;
            return send(piece.data(), piece.size());
        }
        std::string head;
        head.reserve(piece.size() + t_longReplyHeaders.size());
        head.append(piece.substr(0, end + 2));
        head.append(t_longReplyHeaders);
        head.append(piece.substr(end + 2));
        t_longReplyHeaders.clear();
        for (size_t sent = 0; sent < head.size();) {
            if (!is_writable())
                return -1;
            const ssize_t n = send(head.data() + sent, head.size() - sent);
            if (n <= 0)
                return -1;
            sent += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(piece.size());
    }

    ssize_t receive(char* target, size_t size) {
        ssize_t got;
        do {
            got = ::recv(m_sock, target, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    socket_t m_sock;
    std::chrono::milliseconds m_readLimit;
    std::chrono::milliseconds m_writeLimit;
    std::optional<Clock::time_point> m_deadline;
    std::vector<char> m_buffer;
    size_t m_offset = 0;
    size_t m_filled = 0;
};

std::chrono::milliseconds limitOf(time_t seconds, time_t microseconds) {
    return std::chrono::seconds(seconds) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(microseconds));
}

} // namespace

void addLongReplyHeader(std::string name, std::string value) {
    t_longReplyHeaders += name;
    t_longReplyHeaders += ": ";
    t_longReplyHeaders += value;
    t_longReplyHeaders += "\r\n";
}

bool LimitedServer::enter(const std::string& address) {
    const std::lock_guard lock(m_mutex);
    std::size_t& open = m_open[address];
    if (m_limits.perAddress != 0 && open >= m_limits.perAddress) {
        if (open == 0)
            m_open.erase(address);
        return false;
    }
    ++open;
    return true;
}

void LimitedServer::leave(const std::string& address) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_open.find(address);
    if (found != m_open.end() && --found->second == 0)
        m_open.erase(found);
}

bool LimitedServer::process_and_close_socket(socket_t sock) {
    std::string address;
    int port = 0;
    bool served = false;
    if (addressOf(sock, true, address, port) && enter(address)) {
        DeadlineStream stream(sock, limitOf(read_timeout_sec_, read_timeout_usec_),
                              limitOf(write_timeout_sec_, write_timeout_usec_));
        // The library's keep-alive loop: another request while the client sends one within the
        // keep-alive time, up to the keep-alive count, the last one answered with "Connection: close".
        for (std::size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; --count) {
            if (!stream.hasBufferedBytes() &&
                !ready(sock, POLLIN, static_cast<int>(keep_alive_timeout_sec_ * 1000)))
                break;
            if (m_limits.requestSeconds != 0)
                stream.setDeadline(Clock::now() + std::chrono::seconds(m_limits.requestSeconds));
            bool closed = false;
            t_longReplyHeaders.clear();
            served = process_request(stream, count == 1, closed, nullptr);
            t_longReplyHeaders.clear();
            if (!served || closed)
                break;
        }
        leave(address);
    } else {
        // Past the limit of its address: told in one write that never waits, then closed.
        ::send(sock, kTooManyConnections, sizeof kTooManyConnections - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace halvio::tools
