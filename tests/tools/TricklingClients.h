#pragma once
// Clients on a failing line, or that mean harm: connections that send the start of a request one byte
// every two seconds until the object goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace halvio::test {

class TricklingClients {
public:
    // Connection i comes from sources[i % sources.size()], a loopback address.
    TricklingClients(int port, int count, const std::vector<std::string>& sources = {"127.0.0.1"}) {
        for (int i = 0; i < count; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            // The source address is picked by i modulo sources.size(), so sources must not be
            // empty.
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, sources[static_cast<size_t>(i) % sources.size()].c_str(), &source.sin_addr);
            ::bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Only connections that succeed are kept, so a refused connection leaves connected()
            // below count.
            if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                m_sockets.push_back(s);
            else
                ::close(s);
        }
        m_thread = std::thread([this] {
            // Content-Length 5 promises a body that is never sent, so the server keeps waiting
            // even after the whole head has arrived.
            static const char kRequest[] = "POST /SLOW.maj HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n";
            // The bound stops before the terminating NUL, giving one pass per byte: 55 bytes, so
            // about 110 seconds if nothing stops it sooner.
            for (size_t sent = 0; !m_stop && sent + 1 < sizeof kRequest; ++sent) {
                for (const int s : m_sockets)
                    ::send(s, kRequest + sent, 1, MSG_NOSIGNAL);
                // Waiting 20 times 100 ms instead of 2 s at once lets m_stop end the wait within
                // about 100 ms.
                for (int tick = 0; tick < 20 && !m_stop; ++tick)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~TricklingClients() {
        m_stop = true;
        // The thread is joined before the sockets are closed, so it never sends on a descriptor
        // that is already closed.
        m_thread.join();
        for (const int s : m_sockets)
            ::close(s);
    }
    size_t connected() const { return m_sockets.size(); }
    const std::vector<int>& sockets() const { return m_sockets; }

private:
    std::vector<int> m_sockets;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace halvio::test
