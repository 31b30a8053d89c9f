// What the client tells the window while a request runs: idle calls, work counts, status texts.
#include "ByteBuffer.h"
#include "HttpClient.h"
#include "HttpError.h"
#include "LoopbackHttpServer.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace halvio;
using namespace halvio::platform;
using namespace halvio::test;

namespace {

// Opens a gate if the test has not opened it itself in a long while, so that a broken client
// fails the test instead of blocking it; the test checks that it was never needed.
class GateWatchdog {
public:
    // The thread starts in the initializer and waits up to 60 seconds for the destructor's signal;
    // if none comes, it marks itself fired and opens the gate. It holds its own copy of the shared
    // gate, so the gate lives as long as the thread needs it.
    explicit GateWatchdog(std::shared_ptr<LoopbackGate> gate)
        : m_thread([this, gate] {
              std::unique_lock lock(m_mutex);
              // The predicate form returns false only when the full 60 seconds pass with m_done
              // still false, so a spurious wakeup cannot open the gate early.
              if (!m_ended.wait_for(lock, std::chrono::seconds(60), [this] { return m_done; })) {
                  m_fired = true;
                  gate->open();
              }
          }) {}
    // m_done is set under the mutex before the notify, so the thread either sees it before it
    // waits or is woken by the notify; joining keeps the thread from touching members after they
    // are destroyed.
    ~GateWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    // Read under the mutex because the watchdog thread writes m_fired.
    bool fired() {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    bool m_fired = false;
    // Declared last so the mutex, condition and flags are constructed before the thread that uses
    // them starts.
    std::thread m_thread;
};

TEST(HttpIdle, WindowEventsRunWhileTheReplyIsHeld) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<LoopbackGate>();
    // holdAfter is 11, the length of "first part|", so the reply stops after its separator until
    // the gate opens.
    LoopbackReply held = LoopbackReply::text("first part|rest of the package");
    held.gate = gate;
    held.holdAfter = 11;
    server.serve("/kliso/update/a.zip", held);
    GateWatchdog watchdog(gate);

    // Only a Qt timer opens the gate, so the request ends only if the idle callback lets the
    // event loop run in the middle of it.
    bool timerFired = false;
    // A zero-delay single shot still fires only when Qt processes events, and nothing but the idle
    // callback does so here.
    QTimer::singleShot(0, [&] {
        timerFired = true;
        gate->open();
    });
    int idleCalls = 0;
    HttpClient client;
    client.setIdle([&] {
        ++idleCalls;
        QCoreApplication::processEvents();
    });
    ByteBuffer reply;
    client.get(server.url("/kliso/update/a.zip"), reply);

    // A fired watchdog would mean the fallback opened the gate, not the timer through the idle
    // callback.
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(timerFired);
    EXPECT_GE(idleCalls, 1);
    EXPECT_EQ(reply.view(), "first part|rest of the package");
}

TEST(HttpIdle, TheClientRefusesToBeUsedFromItsIdleCallback) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<LoopbackGate>();
    LoopbackReply held = LoopbackReply::text("slow");
    held.gate = gate;
    server.serve("/slow", held);
    server.serve("/other", LoopbackReply::text("other"));
    GateWatchdog watchdog(gate);

    HttpClient client;
    ByteBuffer other;
    // The gate is opened first so the held reply can end whatever the nested call does, and the
    // watchdog is not needed.
    client.setIdle([&] {
        gate->open();
        client.get(server.url("/other"), other);
    });
    ByteBuffer reply;
    // The outer get must end with std::logic_error; a single request on the server shows the
    // nested get never reached it.
    EXPECT_THROW(client.get(server.url("/slow"), reply), std::logic_error);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(watchdog.fired());
}

// One progress callback as received: count is the expected total for a 'B' event and the running
// total for a 'W' event.
struct Event {
    char kind; // 'B' work begins, 'W' work
    std::int64_t count;
};

// The callbacks hold a reference to events and the pointer to statuses, so both vectors must
// outlive the client's use of them; without statuses no status handler is set.
HttpEvents recordingEvents(std::vector<Event>& events, std::vector<std::string>* statuses = nullptr) {
    HttpEvents recording;
    recording.workBegin = [&events](std::int64_t expected) { events.push_back({'B', expected}); };
    recording.work = [&events](std::int64_t running) { events.push_back({'W', running}); };
    if (statuses)
        recording.status = [statuses](const std::string& text) { statuses->push_back(text); };
    return recording;
}

// Checks one direction: a begin with the expected count, then running counts rising to it.
std::size_t expectDirection(const std::vector<Event>& events, std::size_t at, std::int64_t size) {
    // Fails and returns at unchanged when no event is left, so a missing direction does not index
    // past the end.
    EXPECT_LT(at, events.size());
    if (at >= events.size())
        return at;
    EXPECT_EQ(events[at].kind, 'B');
    EXPECT_EQ(events[at].count, size);
    // Counts start above zero and must rise strictly; after the loop the last one must equal size,
    // e.g. 300000 for the report below.
    std::int64_t last = 0;
    ++at;
    while (at < events.size() && events[at].kind == 'W') {
        EXPECT_GT(events[at].count, last);
        last = events[at].count;
        ++at;
    }
    EXPECT_EQ(last, size);
    // Returns the index just past this direction's events so the next call checks the following
    // direction.
    return at;
}

TEST(HttpWork, PostCountsTheBodySentThenTheReplyReceived) {
    const std::string report(300000, 'r');
    const std::string packageList(1500000, 'l');
    LoopbackHttpServer server;
    server.serve("/C1.maj", LoopbackReply::text(packageList));
    std::vector<Event> events;
    HttpClient client;
    client.setEvents(recordingEvents(events));
    ByteBuffer reply;

    client.post(server.url("/C1.maj"), report, reply);

    // The 300000-byte body is counted first, then the 1500000-byte reply, and no event may follow.
    std::size_t at = expectDirection(events, 0, static_cast<std::int64_t>(report.size()));
    at = expectDirection(events, at, static_cast<std::int64_t>(packageList.size()));
    EXPECT_EQ(at, events.size());
}

TEST(HttpWork, ReplyInSlowPiecesIsCountedPieceByPiece) {
    LoopbackHttpServer server;
    LoopbackReply trickle = LoopbackReply::text(std::string(5000, 'p'));
    // 5000 bytes in 1000-byte pieces give five pieces 20 ms apart, so at least one begin and five
    // work events.
    trickle.pieceSize = 1000;
    trickle.pauseBetweenPieces = std::chrono::milliseconds(20);
    server.serve("/kliso/update/a.zip", trickle);
    std::vector<Event> events;
    HttpClient client;
    client.setEvents(recordingEvents(events));
    ByteBuffer reply;

    client.get(server.url("/kliso/update/a.zip"), reply);

    EXPECT_EQ(expectDirection(events, 0, 5000), events.size());
    EXPECT_GE(events.size(), 1u + 5u); // every piece arrives on its own
}

TEST(HttpWork, ReplyOfUnknownLengthBeginsWithZero) {
    LoopbackHttpServer server;
    LoopbackReply unannounced = LoopbackReply::text(std::string(70000, 'p'));
    // Without an announced length the begin event carries 0, and only the last work event shows
    // the full 70000.
    unannounced.announceLength = false;
    server.serve("/MAJ", unannounced);
    std::vector<Event> events;
    HttpClient client;
    client.setEvents(recordingEvents(events));
    ByteBuffer reply;

    client.get(server.url("/MAJ"), reply);

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, 'B');
    EXPECT_EQ(events.front().count, 0);
    EXPECT_EQ(events.back().kind, 'W');
    EXPECT_EQ(events.back().count, 70000);
}

// The five status texts of one connection, in the order the client reports them, naming the host
// as given.
std::vector<std::string> connectionTexts(const std::string& host) {
    return {fr("Résolution du nom d'hôte ") + host + ".", fr("Connexion à ") + host + ".", fr("Connecté."),
            fr("Déconnexion."), fr("Déconnecté.")};
}

// Takes first by value and returns it with second appended.
std::vector<std::string> concatenated(std::vector<std::string> first,
                                      const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(HttpStatus, OneRequestGoesFromResolutionToDisconnection) {
    LoopbackHttpServer server;
    server.serve("/C1.maj", LoopbackReply::text("list"));
    std::vector<Event> events;
    std::vector<std::string> statuses;
    HttpClient client;
    client.setEvents(recordingEvents(events, &statuses));
    ByteBuffer reply;

    client.post("http://localhost:" + std::to_string(server.port()) + "/C1.maj", "report", reply);
    EXPECT_EQ(statuses, connectionTexts("localhost"));

    // Cleared so only the second request's texts are compared.
    statuses.clear();
    client.get(server.url("/C1.maj"), reply);
    EXPECT_EQ(statuses, connectionTexts("127.0.0.1"));
}

TEST(HttpStatus, EachHopOfARedirectionIsAnnounced) {
    LoopbackHttpServer server;
    LoopbackHttpServer otherHost("127.0.0.2");
    server.serve("/C1.maj", LoopbackReply::redirect(otherHost.url("/C1.maj")));
    otherHost.serve("/C1.maj", LoopbackReply::text("list"));
    std::vector<Event> events;
    std::vector<std::string> statuses;
    HttpClient client;
    client.setEvents(recordingEvents(events, &statuses));
    ByteBuffer reply;

    client.post(server.url("/C1.maj"), "report", reply);

    EXPECT_EQ(statuses, concatenated(connectionTexts("127.0.0.1"), connectionTexts("127.0.0.2")));
    // The report is sent on each hop; only the final reply is received.
    std::size_t at = expectDirection(events, 0, 6);
    // The 6-byte body "report" is counted on both hops, then the 4-byte reply "list" once.
    at = expectDirection(events, at, 6);
    at = expectDirection(events, at, 4);
    EXPECT_EQ(at, events.size());
}

TEST(HttpStatus, ThroughAProxyTheProxyIsTheHostShown) {
    LoopbackHttpServer proxy;
    // handleOthers answers every path with "list", so this server answers whatever URL the client
    // asks through it.
    proxy.handleOthers([](const RecordedRequest&) { return LoopbackReply::text("list"); });
    std::vector<Event> events;
    std::vector<std::string> statuses;
    HttpClient client;
    client.setProxy("127.0.0.1", proxy.port());
    client.setEvents(recordingEvents(events, &statuses));
    ByteBuffer reply;

    // The .invalid domain never resolves, so the request can only succeed through the proxy, and
    // the status texts name the proxy's address.
    client.post("http://update.invalid/C1.maj", "report", reply);

    EXPECT_EQ(statuses, connectionTexts("127.0.0.1"));
}

TEST(HttpStatus, RefusedConnectionIsNeverConnected) {
    std::vector<Event> events;
    std::vector<std::string> statuses;
    HttpClient client;
    client.setEvents(recordingEvents(events, &statuses));
    ByteBuffer reply;

    EXPECT_THROW(
        client.get("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/MAJ", reply),
        HttpError);

    std::vector<std::string> expected = connectionTexts("127.0.0.1");
    expected.resize(2); // resolution and connection attempt only
    EXPECT_EQ(statuses, expected);
    // No begin or work event comes when no connection was made.
    EXPECT_TRUE(events.empty());
}

} // namespace

// A range request: the headers go out with the GET, the reply's start is told before its first piece,
// and the bytes the caller holds ahead of the body count in the progress from the first event on.
TEST(HttpRangeRequest, TheReplyStartComesFirstAndTheProgressCountsTheBytesHeld) {
    LoopbackHttpServer server;
    // Bytes 90 to 99 of a 100-byte file, with the ETag "v1".
    LoopbackReply rest = LoopbackReply::text("0123456789", 206);
    rest.headers = {{"Content-Range", "bytes 90-99/100"}, {"ETag", "\"v1\""}};
    server.serve("/p.zip", rest);
    HttpClient client;
    std::vector<std::string> seen;
    HttpEvents events;
    events.workBegin = [&](std::int64_t expected) { seen.push_back("begin " + std::to_string(expected)); };
    events.work = [&](std::int64_t count) { seen.push_back("work " + std::to_string(count)); };
    client.setEvents(events);
    std::string body;

    client.get(
        server.url("/p.zip"), {"Range: bytes=90-", "If-Range: \"v1\""},
        [&](long status, const HttpHeaders& headers) -> std::int64_t {
            // Records the status, the Content-Range and the body size, which must still be 0,
            // showing the start runs before any piece.
            seen.push_back("start " + std::to_string(status) + " " +
                           singleHeader(headers, "Content-Range").value_or("") + " body " +
                           std::to_string(body.size()));
            // The 90 bytes already held count in the progress: begin shows 90 + 10 = 100, and the
            // last work shows 100.
            return 90;
        },
        [&](std::string_view piece) { body += piece; });

    EXPECT_EQ(body, "0123456789");
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "start 206 bytes 90-99/100 body 0");
    EXPECT_EQ(seen[1], "begin 100");
    EXPECT_EQ(seen.back(), "work 100");
    // The extra headers reach the server as given.
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.header("Range"), "bytes=90-");
    EXPECT_EQ(request.header("If-Range"), "\"v1\"");
}

// An error reply keeps its status for the caller (a 416 asks for the whole file again), and the reply's
// start is never told of it.
TEST(HttpRangeRequest, AnErrorReplyCarriesItsStatus) {
    LoopbackHttpServer server;
    server.serve("/p.zip", LoopbackReply::text("", 416));
    HttpClient client;
    bool started = false;
    try {
        client.get(
            server.url("/p.zip"), {"Range: bytes=100-"},
            [&](long, const HttpHeaders&) -> std::int64_t {
                started = true;
                return 0;
            },
            [](std::string_view) {});
        // Reached only if get returned normally for the 416.
        FAIL() << "a 416 is no reply";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.status(), 416);
        EXPECT_NE(std::string(error.what()).find("416"), std::string::npos) << error.what();
    }
    // The start callback was never called for the error reply.
    EXPECT_FALSE(started);
}
