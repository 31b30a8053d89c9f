#include "RefusedPort.h"

#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvio::test {

RefusedPort::RefusedPort(std::string address) : m_address(std::move(address)) {
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    if (::inet_pton(AF_INET, m_address.c_str(), &bound.sin_addr) != 1)
        throw std::invalid_argument("RefusedPort: not an IPv4 address: " + m_address);
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof bound;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        if (m_socket >= 0)
            ::close(m_socket);
        throw std::runtime_error("RefusedPort: cannot bind a port on " + m_address);
    }
    m_port = ntohs(bound.sin_port);
}

RefusedPort::~RefusedPort() {
    ::close(m_socket);
}

std::string RefusedPort::hostAndPort() const {
    return m_address + ":" + std::to_string(m_port);
}

} // namespace halvio::test
