/*
 * Runs a cpp-httplib server on a background thread and sends every method and path through
 * State::answer. State::answer records each request, then picks a reply: a fixed one registered
 * with serve, one computed by a handle handler, the handleOthers handler, or else a 404. The reply
 * body is streamed from a shared LoopbackReply by State::provide, which can cut it, send it in
 * pieces with pauses, or hold it behind a LoopbackGate. State's mutex guards the routes, the
 * recorded requests, the gates and the stopping flag. The destructor abandons every gate and wakes
 * every pause before stopping the server. closedPort and UnansweredPort give ports where
 * connections are refused or never answered.
 */
#include "LoopbackHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvio::test {

namespace {

// Header names are compared without regard to case. The cast to unsigned char keeps std::tolower
// away from negative char values, which it does not accept.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Copies method, target, path, version, body and headers into a value the server keeps after
// httplib's request is gone. The headers are kept in the order httplib iterates them.
RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded{request.method, request.target, request.path, request.version, {}, request.body};
    for (const auto& [name, value] : request.headers)
        recorded.headers.emplace_back(name, value);
    return recorded;
}

} // namespace

// Returns the first header whose name matches, or an empty string when none does. A missing header
// and an empty one look the same here, so hasHeader is the way to tell them apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalNoCase(key, name))
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return equalNoCase(header.first, name); });
}

// The flag is set under the lock and the waiters are woken after the lock is released. A waiter
// that wakes always sees m_open already true.
void LoopbackGate::open() {
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
}

bool LoopbackGate::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

// With a positive limit, a timeout returns true, so the hold ends by itself and the reply goes on
// as if the gate were open. A zero or negative limit waits with no bound. The result is false only
// when the gate was abandoned without being opened, for example when the server's destructor ends
// a 120 s hold that the test never opens.
bool LoopbackGate::waitOpen(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    const auto decided = [this] { return m_open || m_abandoned; };
    if (limit > std::chrono::milliseconds::zero()) {
        if (!m_changed.wait_for(lock, limit, decided))
            return true;
    } else {
        m_changed.wait(lock, decided);
    }
    return m_open;
}

// The destructor, or answer during shutdown, calls this so that a connection waiting on the gate
// gives up instead of holding the server's join.
void LoopbackGate::abandon() {
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_changed.notify_all();
}

// Only status and body are set; every other field keeps the default the header gives it.
LoopbackReply LoopbackReply::text(std::string body, int status) {
    LoopbackReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// The reply has no body, so answer sends it through the empty-body branch with only the Location
// header added.
LoopbackReply LoopbackReply::redirect(std::string location, int status) {
    LoopbackReply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

struct LoopbackHttpServer::State {
    std::string address;
    int port = 0;
    httplib::Server server;
    std::thread thread;
    // Set once listen_after_bind returns, so the constructor's wait also ends when listening fails
    // instead of spinning forever.
    std::atomic<bool> listenEnded = false;

    mutable std::mutex mutex;
    std::condition_variable stopRequested;
    // Guarded by mutex. Once it is true, pause ends at once and gates registered later are
    // abandoned as they arrive.
    bool stopping = false;
    // Replies are shared with the connections that send them, so that a large body is not copied.
    using Route = std::function<std::shared_ptr<const LoopbackReply>(const RecordedRequest&)>;
    // Keyed by the exact request path, without its query string. Registering a path again replaces
    // the earlier route.
    std::map<std::string, Route> routes;
    Handler others;
    std::vector<RecordedRequest> requests;
    // Every gate any reply has used, kept so the destructor can abandon the ones that connections
    // may still be waiting on.
    std::vector<std::shared_ptr<LoopbackGate>> gates;

    void answer(const httplib::Request& request, httplib::Response& response);
    bool provide(const LoopbackReply& reply, std::size_t offset, httplib::DataSink& sink);
    bool pause(std::chrono::milliseconds duration);
};

void LoopbackHttpServer::State::answer(const httplib::Request& request, httplib::Response& response) {
    // cpp-httplib cuts a body by the request's Range by itself (If-Range ignored): the reply sent is
    // the one registered, whatever range a request asks for.
    const_cast<httplib::Request&>(request).ranges.clear();
    // The request is recorded before its reply is chosen or held, so requestCount already counts a
    // request whose reply the gate is still holding.
    RecordedRequest recorded = record(request);
    Route route;
    Handler handler;
    {
        // The route is copied under the lock and called after it is released. A handler may
        // therefore block or call requests(); the mutex is not recursive and would deadlock if
        // held.
        std::lock_guard lock(mutex);
        requests.push_back(recorded);
        const auto found = routes.find(recorded.path);
        if (found != routes.end())
            route = found->second;
        else
            handler = others;
    }
    std::shared_ptr<const LoopbackReply> reply =
        route     ? route(recorded)
        : handler ? std::make_shared<const LoopbackReply>(handler(recorded))
                  : std::make_shared<const LoopbackReply>(LoopbackReply::text("Not Found", 404));
    // If the server is already stopping, the gate is abandoned right away. A request arriving
    // during shutdown then does not wait out holdAtMost.
    if (reply->gate) {
        std::lock_guard lock(mutex);
        gates.push_back(reply->gate);
        if (stopping)
            reply->gate->abandon();
    }
    // With holdHeaders set, nothing is sent until the gate opens or its time runs out. A client
    // kept here sees no status line at all.
    if (reply->gate && reply->holdHeaders && !reply->gate->waitOpen(reply->holdAtMost))
        return; // the server is stopping: what it sends no longer matters
    response.status = reply->status;
    for (const auto& [name, value] : reply->headers)
        response.set_header(name, value);
    // An empty body goes out with no content provider, as a plain empty response.
    if (reply->body.empty()) {
        response.set_content("", reply->contentType);
        return;
    }
    // The body is streamed from the shared reply: large packages are not copied per request.
    if (reply->announceLength) {
        // claimedLength can announce more bytes than the body has. provide then returns false once
        // the offset passes the body, and the connection closes short of the announced length.
        const std::size_t length =
            reply->claimedLength != LoopbackReply::npos ? reply->claimedLength : reply->body.size();
        response.set_content_provider(
            length, reply->contentType,
            [this, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return provide(*reply, offset, sink);
            });
    } else {
        // With no length announced, the provider marks the end itself through sink.done once the
        // whole body is sent.
        response.set_content_provider(reply->contentType,
                                      [this, reply](std::size_t offset, httplib::DataSink& sink) {
                                          if (offset < reply->body.size())
                                              return provide(*reply, offset, sink);
                                          sink.done();
                                          return true;
                                      });
    }
}

// Called again and again with the offset reached until the whole body is sent; false closes the
// connection at once.
bool LoopbackHttpServer::State::provide(const LoopbackReply& reply, std::size_t offset,
                                        httplib::DataSink& sink) {
    // Worked case: a body of 10000, holdAfter 100 and no pieceSize. At offset 0 the end is cut to
    // 100, so 100 bytes go out. At offset 100 the call waits on the gate: if the gate is abandoned
    // it returns false, and if it opens or times out the remaining 9900 bytes follow.
    std::size_t end = reply.body.size();
    if (offset >= end)
        return false; // a claimed length beyond the body
    // Once the offset reaches cutAfter, false closes the connection with the body cut at that
    // point.
    if (reply.cutAfter != LoopbackReply::npos) {
        if (offset >= reply.cutAfter)
            return false;
        end = std::min(end, reply.cutAfter);
    }
    if (reply.gate && !reply.holdHeaders) {
        if (offset < reply.holdAfter)
            end = std::min(end, reply.holdAfter);
        else if (!reply.gate->waitOpen(reply.holdAtMost))
            return false;
    }
    std::size_t piece = end - offset;
    // pieceSize limits each write, and the next call continues from offset + piece.
    if (reply.pieceSize > 0)
        piece = std::min(piece, reply.pieceSize);
    if (!sink.write(reply.body.data() + offset, piece))
        return false;
    // No pause follows the last piece. A pause ended by stopping returns false and drops the
    // connection.
    if (reply.pieceSize > 0 && offset + piece < reply.body.size())
        return pause(reply.pauseBetweenPieces);
    return true;
}

// wait_for returns true only when stopping became true, so the result is true after a full,
// uninterrupted pause and false when the server is stopping.
bool LoopbackHttpServer::State::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return !stopRequested.wait_for(lock, duration, [this] { return stopping; });
}

// Port 0 asks the system for any free port. The answer lambda holds a reference into State, which
// the unique_ptr keeps at one address for the server's whole life.
LoopbackHttpServer::LoopbackHttpServer(std::string address, int port) : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.address = std::move(address);
    const auto answer = [&state](const httplib::Request& request, httplib::Response& response) {
        state.answer(request, response);
    };
    // The ".*" pattern sends every path of every method listed here to answer, which does its own
    // routing.
    state.server.Get(".*", answer).Post(".*", answer).Put(".*", answer).Patch(".*", answer);
    state.server.Delete(".*", answer).Options(".*", answer);
    // A client kept waiting by the test must not be dropped by the server.
    state.server.set_write_timeout(60);
    // cpp-httplib's default SO_REUSEPORT would let two servers share a fixed port and split its
    // requests; SO_REUSEADDR alone makes a taken port fail here and still rebinds past TIME_WAIT.
    state.server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // An explicit port that cannot be bound, or a failed any-port bind, leaves a port not above
    // zero, and the constructor throws.
    if (port == 0) {
        state.port = state.server.bind_to_any_port(state.address);
    } else if (state.server.bind_to_port(state.address, port)) {
        state.port = port;
    } else {
        state.port = -1;
    }
    if (state.port <= 0)
        throw std::runtime_error("LoopbackHttpServer: cannot listen on " + state.address);
    // Listening runs on its own thread so that the test thread can act as the client.
    state.thread = std::thread([&state] {
        state.server.listen_after_bind();
        state.listenEnded = true;
    });
    // stop() only acts on a running server: return once it runs, so that it can be stopped.
    while (!state.server.is_running() && !state.listenEnded)
        std::this_thread::yield();
}

// Order matters: stopping is set and the gates are abandoned under the lock first, so no
// connection waits on a gate. Pauses are woken next, and only then is the server stopped and its
// thread joined. Without these steps, join could wait out a full hold.
LoopbackHttpServer::~LoopbackHttpServer() {
    State& state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
        for (const auto& gate : state.gates)
            gate->abandon();
    }
    state.stopRequested.notify_all();
    state.server.stop();
    state.thread.join();
}

const std::string& LoopbackHttpServer::address() const {
    return m_state->address;
}

int LoopbackHttpServer::port() const {
    return m_state->port;
}

std::string LoopbackHttpServer::hostAndPort() const {
    return m_state->address + ":" + std::to_string(m_state->port);
}

// The path is appended as given, so it needs its leading '/'.
std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://" + hostAndPort() + std::string(path);
}

// One shared reply is served to every request on the path, so a large body exists once however
// many requests arrive.
void LoopbackHttpServer::serve(std::string path, LoopbackReply reply) {
    auto shared = std::make_shared<const LoopbackReply>(std::move(reply));
    std::lock_guard lock(m_state->mutex);
    m_state->routes[std::move(path)] = [shared](const RecordedRequest&) { return shared; };
}

// The handler runs once for each request, outside the server's lock, and its result is wrapped for
// that request alone.
void LoopbackHttpServer::handle(std::string path, Handler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->routes[std::move(path)] = [handler = std::move(handler)](const RecordedRequest& request) {
        return std::make_shared<const LoopbackReply>(handler(request));
    };
}

// Used only for paths with no route. Without it those paths get a 404.
void LoopbackHttpServer::handleOthers(Handler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->others = std::move(handler);
}

// Returns a copy, so the caller can read it while connections keep recording.
std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests.size();
}

// Throws rather than returning an empty request when nothing has arrived.
RecordedRequest LoopbackHttpServer::lastRequest() const {
    std::lock_guard lock(m_state->mutex);
    if (m_state->requests.empty())
        throw std::logic_error("LoopbackHttpServer: no request has arrived");
    return m_state->requests.back();
}

// Binds port 0 so that the system picks a free port, reads that port back with getsockname, then
// closes the socket without listening. Connections to the returned port are then refused.
int LoopbackHttpServer::closedPort(const std::string& address) {
    const int socketHandle = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socketHandle < 0)
        throw std::runtime_error("closedPort: no socket");
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
    socklen_t length = sizeof bound;
    const bool ok = ::bind(socketHandle, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
                    ::getsockname(socketHandle, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    ::close(socketHandle);
    if (!ok)
        throw std::runtime_error("closedPort: cannot bind on " + address);
    // Bound but never listening, then closed: the port refuses connections until someone else
    // takes it, which the system does not do soon for a port it just handed out.
    return ntohs(bound.sin_port);
}

// The listener never accepts. With its queue taken by the fillers, a client's connection attempt
// to m_port gets no answer, which is different from a refused port.
UnansweredPort::UnansweredPort(const std::string& address) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
    socklen_t length = sizeof bound;
    // A backlog of 0 queues one connection; the fillers take it, so later attempts find it full.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        throw std::runtime_error("UnansweredPort: cannot listen on " + address);
    }
    // The port the system chose for the listener, read back through getsockname.
    m_port = ntohs(bound.sin_port);
    // Three non-blocking connects are made. A socket that cannot be created is skipped, so fewer
    // than three fillers are possible.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0)
            continue;
        ::connect(filler, reinterpret_cast<sockaddr*>(&bound), sizeof bound); // EINPROGRESS is fine
        m_fillers.push_back(filler);
    }
    // The fillers' handshakes complete in the kernel; let them, before anyone else tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The fillers are closed before the listener, and that releases the queued connections.
UnansweredPort::~UnansweredPort() {
    for (int filler : m_fillers)
        ::close(filler);
    ::close(m_listener);
}

} // namespace halvio::test
