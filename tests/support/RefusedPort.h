#pragma once
// A loopback port that refuses every connection at once: a host that is down.

#include <string>

namespace halvio::test {

// Binds a free port of `address` (any 127.x.y.z) and holds it, never listening, for its life: a
// connection there is refused at once, and no other socket can bind the port meanwhile (the socket
// does not allow address reuse, and the system hands out no port that is bound), whatever runs
// beside the test.
class RefusedPort {
public:
    explicit RefusedPort(std::string address = "127.0.0.1");
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const { return m_port; }
    std::string hostAndPort() const; // "127.0.0.2:41234"

private:
    std::string m_address;
    int m_socket = -1;
    int m_port = 0;
};

} // namespace halvio::test
