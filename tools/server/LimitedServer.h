#pragma once
// A cpp-httplib server that holds the open internet: it counts the connections of each address and
// closes at once those past ConnectionLimits::perAddress (with a 503), and gives each request a whole
// time to arrive in (its line, headers and body), however slowly its bytes trickle: the library's own
// per-read limit lets a client that sends a byte every few seconds keep a worker for ever.

#include <httplib.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace halvio::tools {

struct ConnectionLimits {
    std::size_t perAddress = 0;     // 0: no limit
    std::size_t requestSeconds = 0; // 0: only the library's per-read limit
};

// Adds a header line of tens of kilobytes (a signed reply's manifest) to the reply to the request
// being handled on this thread, after the headers of the Response. The server writes it into the
// reply's head itself: the library formats each header line into a 2 KiB buffer that it doubles and
// fills again at each size, six to eight passes of a slow formatter over such a line, which cost more
// than all the rest of a reply. The name and value hold no CR or LF. Only for servers of this class.
void addLongReplyHeader(std::string name, std::string value);

class LimitedServer : public httplib::Server {
public:
    explicit LimitedServer(ConnectionLimits limits) : m_limits(limits) {}

private:
    // Replaces the library's handling of an accepted connection (its keep-alive loop over
    // process_request) with the same loop over a stream that keeps the request's deadline.
    bool process_and_close_socket(socket_t sock) override;

    bool enter(const std::string& address);
    void leave(const std::string& address);

    const ConnectionLimits m_limits;
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_open; // connections per address, only addresses with some
};

} // namespace halvio::tools
