/*
 * Runs an httplib server on its own thread that answers each GET from an in-memory map of path to
 * body. It records each request's decoded path and raw target under one mutex that it shares with
 * the test thread. The constructor binds a free port and starts the listener, then waits until the
 * server runs, so requests may be sent as soon as construction returns. The destructor stops the
 * server and joins the thread.
 */
#include "PackageServer.h"

#include <QTest>

#include <stdexcept>

#include <sys/socket.h>

namespace halvio::test {

namespace {
// A server thread that has not started listening by then never will.
constexpr int kServerStartMs = 30000;

// cpp-httplib's default also sets SO_REUSEPORT, which would let another socket share the port.
void reuseAddressOnly(socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
} // namespace

PackageServer::PackageServer(const std::string& address) {
    // The options callback is set before bind_to_any_port, since httplib applies it when it
    // creates the listening socket.
    m_server.set_socket_options(reuseAddressOnly);
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request.path);
        m_targets.push_back(request.target);
        // The lookup is an exact match on the decoded path, so a target of
        // "/kliso/update/sp%20ace.zip" finds the body served as "/kliso/update/sp ace.zip".
        // Unknown paths are still recorded above before the 404.
        const auto found = m_files.find(request.path);
        if (found == m_files.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second, "application/zip");
    });
    const int port = m_server.bind_to_any_port(address);
    if (port <= 0)
        throw std::runtime_error("PackageServer: cannot listen on " + address);
    m_hostAndPort = address + ":" + std::to_string(port);
    // listen_after_bind blocks until stop(). The thread uses `this`, which stays valid because the
    // destructor joins it.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    if (!QTest::qWaitFor([&] { return m_server.is_running(); }, kServerStartMs))
        throw std::runtime_error("the server does not start");
}

PackageServer::~PackageServer() {
    // stop() makes listen_after_bind return, so the join below does not wait forever.
    m_server.stop();
    m_thread.join();
}

std::string PackageServer::hostAndPort() const {
    return m_hostAndPort;
}

void PackageServer::serve(const std::string& path, std::string body) {
    std::lock_guard lock(m_mutex);
    m_files[path] = std::move(body);
}

std::vector<std::string> PackageServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> PackageServer::targets() const {
    std::lock_guard lock(m_mutex);
    return m_targets;
}

} // namespace halvio::test
