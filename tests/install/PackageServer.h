#pragma once
// A loopback HTTP server standing for one host of the update service: it serves the package files
// it is given at their paths, answers 404 to everything else, and remembers the paths asked for.
// It listens on a free port of its address, bound alone (no port sharing), so that a request can
// only reach this server; the test names it in its role's place in the run's context.

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvio::test {

class PackageServer {
public:
    // Listens on a free port of `address` (any 127.x.y.z) before it returns.
    explicit PackageServer(const std::string& address);
    ~PackageServer();
    PackageServer(const PackageServer&) = delete;
    PackageServer& operator=(const PackageServer&) = delete;

    std::string hostAndPort() const; // "127.0.0.1:41234"

    void serve(const std::string& path, std::string body);
    // The paths asked for, percent-decoded.
    std::vector<std::string> requests() const;
    // The targets of the request lines, as they came over the wire.
    std::vector<std::string> targets() const;

private:
    std::string m_hostAndPort;
    httplib::Server m_server;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_targets;
};

} // namespace halvio::test
