// The HTTP client as built for Windows (libcurl with Schannel, Winsock) against a loopback server
// that this test runs on a thread: bodies both ways byte for byte, an error status, a refused
// connection and a body cut short.
#include "ByteBuffer.h"
#include "HttpClient.h"
#include "HttpError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>

using namespace halvio::platform;

namespace {

// Calls WSAStartup asking for version 2.2 when built and WSACleanup when destroyed, so every
// socket call has to happen while an instance is alive.
class Winsock {
public:
    Winsock() {
        WSADATA data{};
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("WSAStartup failed");
    }
    ~Winsock() { ::WSACleanup(); }
};

// One listening socket on 127.0.0.1 (a port the system picks); each connection gets the reply
// registered for its path, written raw, then the connection is closed.
class LoopbackServer {
public:
    LoopbackServer() {
        // Port zero, left by the zeroed sockaddr_in, lets bind take a free port; getsockname then
        // writes the real one back into address, with length passed in and out.
        m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (m_listener == INVALID_SOCKET ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
        // The thread starts last, once m_port is set and the socket is listening.
        m_thread = std::thread([this] { serve(); });
    }
    // Closing the listener makes the blocked accept return INVALID_SOCKET, so serve ends and join
    // can return; without that close, join would wait on accept forever.
    ~LoopbackServer() {
        m_stopping = true;
        ::closesocket(m_listener);
        m_thread.join();
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    void reply(const std::string& path, std::string raw) {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(raw);
    }
    // Every request received whole (head and body), in order.
    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // Handles one connection at a time on the server thread and closes each one after its reply.
    void serve() {
        while (!m_stopping) {
            SOCKET connection = ::accept(m_listener, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                return;
            answer(connection);
            ::shutdown(connection, SD_SEND);
            ::closesocket(connection);
        }
    }

    // Reads until the blank line ending the head and then Content-Length more bytes. A head ending
    // at offset 100 with "Content-Length: 5" stops once 109 bytes are in. The field name is
    // matched case-sensitively and only inside the head. If recv fails or the peer closes early,
    // nothing is recorded and no reply is sent.
    void answer(SOCKET connection) {
        std::string request;
        char buffer[65536];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (headEnd == std::string::npos || request.size() < headEnd + 4 + bodyLength) {
            const int count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(count));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t field = request.find("Content-Length: ");
                if (field != std::string::npos && field < headEnd)
                    bodyLength = std::stoul(request.substr(field + 16));
            }
        }
        // The path is the text between the first two spaces of the request line, so "GET
        // /halvio.zip HTTP/1.0" gives "/halvio.zip"; a query string would stay part of the key.
        const std::size_t pathStart = request.find(' ') + 1;
        const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        std::string raw;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            const auto found = m_replies.find(path);
            // A path with no registered reply gets a 500 status, which makes a mistyped path show
            // up as a failure.
            raw = found != m_replies.end() ? found->second : "HTTP/1.0 500 No reply set\r\n\r\n";
        }
        // send can take fewer bytes than it was given, so the loop keeps going from the last byte
        // sent.
        for (std::size_t sent = 0; sent < raw.size();) {
            const int count = ::send(connection, raw.data() + sent, static_cast<int>(raw.size() - sent), 0);
            if (count <= 0)
                return;
            sent += static_cast<std::size_t>(count);
        }
    }

    // Declared first, so Winsock is started before the constructor body opens the socket and is
    // cleaned up only after the destructor body has joined the thread.
    Winsock m_winsock;
    SOCKET m_listener = INVALID_SOCKET;
    int m_port = 0;
    // Atomic because the test thread writes it and the server thread reads it.
    std::atomic<bool> m_stopping{false};
    // Guards m_replies and m_requests, which the test thread and the server thread both use.
    std::mutex m_mutex;
    std::map<std::string, std::string> m_replies;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// Gives 256 × rounds bytes, so 1200 rounds come to 307200 bytes.
std::string everyByteValue(int rounds) {
    std::string bytes;
    for (int round = 0; round < rounds; ++round)
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
    return bytes;
}

// Written as HTTP/1.0 with a Content-Length, so the client knows where the body ends.
std::string okReply(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TEST(HttpWindows, AGetReceivesTheWholeBody) {
    LoopbackServer server;
    const std::string body = everyByteValue(1200); // 300 KiB, every byte value
    server.reply("/halvio.zip", okReply(body));
    HttpClient client;
    ByteBuffer reply;
    int idleCalls = 0;
    client.setIdle([&] { ++idleCalls; });
    client.get(server.url("/halvio.zip"), reply);
    EXPECT_TRUE(reply.view() == body);
    ASSERT_EQ(server.requests().size(), 1u);
    // The client is expected to send an HTTP/1.0 request line for the path it was given.
    EXPECT_TRUE(server.requests()[0].starts_with("GET /halvio.zip HTTP/1.0\r\n")) << server.requests()[0];
}

TEST(HttpWindows, APostSendsItsBodyByteForByte) {
    LoopbackServer server;
    const std::string sent = "update client set ville='Qu\xE9"
                             "bec' WHERE CODE='DEMO'\r\n" +
                             everyByteValue(4);
    server.reply("/maj.php", okReply("ID=1|"));
    HttpClient client;
    ByteBuffer reply;
    client.post(server.url("/maj.php"), sent, reply);
    EXPECT_EQ(std::string(reply.view()), "ID=1|");
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_TRUE(request.starts_with("POST /maj.php HTTP/1.0\r\n")) << request;
    // The body must follow the blank line unchanged, including the Windows-1252 é and every byte
    // value.
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + sent));
}

TEST(HttpWindows, AnErrorStatusARefusedConnectionAndACutBodyFail) {
    LoopbackServer server;
    server.reply("/absent.zip", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    // This reply promises 100000 bytes but sends nine, after which the server closes the
    // connection.
    server.reply("/cut.zip", "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nonly this");
    HttpClient client;
    ByteBuffer reply;
    try {
        client.get(server.url("/absent.zip"), reply);
        FAIL() << "a 404 reply was taken";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("404"), std::string::npos) << error.what();
    }
    // A failed request must leave the reply buffer empty.
    EXPECT_EQ(reply.size(), 0u);
    EXPECT_THROW(client.get(server.url("/cut.zip"), reply), HttpError);
    EXPECT_EQ(reply.size(), 0u);

    // The port had a listener that has since closed, so connecting to it is expected to be
    // refused.
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    EXPECT_THROW(client.get("http://127.0.0.1:" + std::to_string(closedPort) + "/x", reply), HttpError);
}
