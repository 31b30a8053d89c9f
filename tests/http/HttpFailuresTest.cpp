// Every way a request fails ends in an error with a message, and leaves nothing in the reply.
#include "ByteBuffer.h"
#include "HttpClient.h"
#include "HttpError.h"
#include "LoopbackHttpServer.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace halvio::platform;
using namespace halvio::test;

namespace {

// Each test gets its own loopback server, a client with default options and a reply buffer already
// holding bytes, so every check that the reply is empty proves a failure cleared it.
class HttpFailures : public testing::Test {
protected:
    // The reply holds something beforehand: a failure must not leave it there either.
    HttpFailures() { reply.append("stale bytes of an earlier reply"); }

    // Returns the message of an HttpError thrown by request; any other exception passes through,
    // and a request that does not throw is recorded as a test failure with an empty message.
    std::string failureOf(const std::function<void()>& request) {
        try {
            request();
        } catch (const HttpError& error) {
            return error.what();
        }
        ADD_FAILURE() << "the request did not fail";
        return {};
    }

    LoopbackHttpServer server;
    HttpClient client;
    ByteBuffer reply;
};

TEST_F(HttpFailures, ErrorStatusGivesTheStatusLineAndNoBody) {
    // Client errors, server errors and a redirection status served as a plain reply all fail
    // alike.
    for (const int status : {404, 500, 301}) {
        SCOPED_TRACE(status);
        server.serve("/C1.maj", LoopbackReply::text("<html>error page</html>", status));
        // Bytes are put back each round so every status must clear the buffer on its own.
        reply.append("stale");
        const std::string message = failureOf([&] { client.post(server.url("/C1.maj"), "report", reply); });
        // The message starts with the status line, and the code is matched between spaces, as in
        // "HTTP/1.1 404 Not Found".
        EXPECT_EQ(message.rfind("HTTP/1.", 0), 0u) << message;
        EXPECT_NE(message.find(" " + std::to_string(status) + " "), std::string::npos) << message;
        EXPECT_TRUE(reply.empty());
    }
}

TEST_F(HttpFailures, ErrorStatusOfAGetToo) {
    const std::string message = failureOf([&] { client.get(server.url("/kliso/update/absent.zip"), reply); });
    // A path the server was never told to serve answers 404, and the message is exactly its status
    // line.
    EXPECT_EQ(message, "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(reply.empty());
}

TEST_F(HttpFailures, RefusedConnection) {
    // closedPort gives a port nothing listens on, so the connection is refused.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) + "/C1.maj";
    const std::string message = failureOf([&] { client.post(url, "report", reply); });
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(reply.empty());
}

TEST_F(HttpFailures, ConnectionBrokenInTheMiddleOfTheBody) {
    LoopbackReply broken = LoopbackReply::text(std::string(200000, 'z'));
    // The server stops after 70000 of the 200000 bytes; the bytes already received must not stay
    // in the reply.
    broken.cutAfter = 70000;
    server.serve("/kliso/update/a.zip", broken);
    const std::string message = failureOf([&] { client.get(server.url("/kliso/update/a.zip"), reply); });
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(reply.empty());
}

TEST_F(HttpFailures, UnresolvableName) {
    // A label longer than 63 bytes cannot be put into a DNS query: the resolver fails at once
    // without sending anything off the machine.
    const std::string host = std::string(64, 'a') + ".invalid";
    const std::string message =
        failureOf([&] { client.post("http://" + host + "/C1.maj", "report", reply); });
    // The message names the host that failed to resolve.
    EXPECT_NE(message.find(host), std::string::npos) << message;
    EXPECT_TRUE(reply.empty());
}

TEST_F(HttpFailures, ProxyThatRefusesFailsTheRequest) {
    server.serve("/C1.maj", LoopbackReply::text("direct"));
    // With a proxy set, the client does not fall back to a direct connection when the proxy
    // refuses: the server never sees the request.
    client.setProxy("127.0.0.1", LoopbackHttpServer::closedPort());
    failureOf([&] { client.post(server.url("/C1.maj"), "report", reply); });
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpFailures, ClientWorksAgainAfterAFailure) {
    server.serve("/ok", LoopbackReply::text("fine"));
    failureOf([&] { client.get(server.url("/absent"), reply); });
    // The same client object succeeds after a failure, and the reply then holds only the new body.
    client.get(server.url("/ok"), reply);
    EXPECT_EQ(reply.view(), "fine");
}

TEST_F(HttpFailures, AnEventThatThrowsAbandonsTheRequestWithItsOwnError) {
    server.serve("/kliso/update/a.zip", LoopbackReply::text(std::string(100000, 'p')));
    // The progress event throws whenever it is called, once body bytes are moving.
    client.setEvents({.workBegin = {},
                      .work = [](std::int64_t) { throw std::runtime_error("stopped by the window"); },
                      .status = {}});
    try {
        client.get(server.url("/kliso/update/a.zip"), reply);
        FAIL() << "the request did not fail";
    } catch (const HttpError&) {
        FAIL() << "the event's error was replaced";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "stopped by the window");
    }
    EXPECT_TRUE(reply.empty());
}

// A reply body is held in memory: its length is bounded, and the room taken for it follows the bytes
// that arrive, never what a server merely announces.
TEST_F(HttpFailures, BodyPastTheBoundIsRefusedAndAnAnnouncedLengthIsOnlyAClaim) {
    // 1 MiB, that is 1048576 bytes, the number the refusal messages quote.
    constexpr std::size_t kBound = std::size_t{1} << 20;
    HttpClient bounded(HttpClient::Options{true, kBound});
    struct Case {
        const char* what;
        HttpClient& client;
        LoopbackReply reply;
        const char* reason;
    };
    // Three times the bound with no announced length: the client can only stop once the bytes
    // received pass 1048576.
    LoopbackReply endless = LoopbackReply::text(std::string(3 * kBound, 'e'));
    endless.announceLength = false;
    LoopbackReply claimsTooMuch = LoopbackReply::text(std::string(100, 'c'));
    // Only 100 bytes are sent but 1048577 are claimed; the claim alone is refused, with the
    // claimed count in the message.
    claimsTooMuch.claimedLength = kBound + 1;
    LoopbackReply claimsTwoGibibytes = LoopbackReply::text(std::string(100, 'c'));
    // 2 << 30 is 2147483648, past the default client's kMaxReplySize.
    claimsTwoGibibytes.claimedLength = std::size_t{2} << 30;
    LoopbackReply claimsLessThanTheBound = LoopbackReply::text(std::string(100, 'c'));
    // A claim within the bound is not refused, but only 100 of the claimed bytes arrive, so the
    // request still fails; the empty reason matches any message since find("") is 0.
    claimsLessThanTheBound.claimedLength = kMaxReplySize - 1;
    const std::vector<Case> cases = {
        {"a body without length that goes on past the bound", bounded, endless,
         "trop grande : plus de 1048576"},
        {"an announced length past the bound", bounded, claimsTooMuch, "trop grande : 1048577 octets"},
        {"2 GiB announced to the default client", client, claimsTwoGibibytes,
         "trop grande : 2147483648 octets"},
        {"a length within the bound, never sent", client, claimsLessThanTheBound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/kliso/update/a.zip", c.reply);
        // Capacity read as the body begins must stay within kMaxRoomAhead whatever length was
        // claimed, so a 2 GiB claim cannot make the buffer reserve 2 GiB.
        std::size_t roomWhenTheBodyBegan = 0;
        // Events are set per case, since cases share each client and the lambda must capture this
        // round's counter.
        c.client.setEvents({.workBegin = [&](std::int64_t) { roomWhenTheBodyBegan = reply.capacity(); },
                            .work = {},
                            .status = {}});
        reply.append("stale");
        const std::string message =
            failureOf([&] { c.client.get(server.url("/kliso/update/a.zip"), reply); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_LE(roomWhenTheBodyBegan, kMaxRoomAhead);
        EXPECT_TRUE(reply.empty());
    }
}

// A reply refused for its size is told apart from a network failure (the exchange logs it): a body
// past the bound, announced or sent, and a header line longer than libcurl keeps. A header line just
// within libcurl's limit passes.
TEST_F(HttpFailures, RepliesTooLargeFailAsReplyTooLarge) {
    HttpClient bounded(HttpClient::Options{true, 1000});
    LoopbackReply longHeader = LoopbackReply::text("ok");
    // A value of kMaxHeaderLineBytes plus the header's name makes the line longer than libcurl
    // keeps, which the message gives as 102400 bytes.
    longHeader.headers.push_back({"X-Halvio-Packages", std::string(kMaxHeaderLineBytes, 'A')});
    // 1001 bytes is one past the bound of 1000, and the message gives that size.
    LoopbackReply longBody = LoopbackReply::text(std::string(1001, 'b'));
    struct Case {
        const char* what;
        LoopbackReply reply;
        const char* reason;
    };
    for (const Case& c : {Case{"a header line past libcurl's limit", longHeader,
                               "Réponse trop grande : un en-tête dépasse 102400 octets."},
                          Case{"a body past the bound", longBody, "Réponse trop grande : 1001 octets."}}) {
        SCOPED_TRACE(c.what);
        server.serve("/C1.maj", c.reply);
        try {
            bounded.post(server.url("/C1.maj"), "report", reply);
            ADD_FAILURE() << "the request did not fail";
        } catch (const ReplyTooLarge& error) {
            EXPECT_EQ(error.what(), halvio::fr(c.reason));
        }
        EXPECT_TRUE(reply.empty());
    }
    LoopbackReply withinLimit = LoopbackReply::text("ok");
    // 100 bytes shorter leaves room for the name, separator and line end, so this line stays
    // within the limit.
    withinLimit.headers.push_back({"X-Halvio-Packages", std::string(kMaxHeaderLineBytes - 100, 'A')});
    server.serve("/C1.maj", withinLimit);
    // Not wrapped in a try: this reply must succeed, and the reply then holds just its body.
    bounded.post(server.url("/C1.maj"), "report", reply);
    EXPECT_EQ(reply.view(), "ok");
}

} // namespace

// A package is written to its file as it arrives: only bytes of the final 2xx reply's body may reach
// the function that writes them, joined they are the body, and whatever the function throws ends
// the request with its own error.
TEST_F(HttpFailures, BodyPiecesAreOnlyTheFinalReplysBodyAndTheirFunctionCanAbandonTheRequest) {
    // 600003 bytes ending in "end", so a body handed only in part never equals it.
    const std::string package = std::string(600000, 'z') + "end";
    LoopbackReply redirected = LoopbackReply::redirect("/store/a.zip", 302);
    // The redirection's own body must never reach the pieces' function; the client follows it to
    // /store/a.zip, served below with the package.
    redirected.body = "<html>moved: the redirection's own body</html>";
    LoopbackReply cut = LoopbackReply::text(package);
    cut.cutAfter = 200000;
    struct Case {
        const char* what;
        LoopbackReply reply;
        bool succeeds;
        const char* thrownByPieces; // or null
    };
    const std::vector<Case> cases = {
        {"a whole body", LoopbackReply::text(package), true, nullptr},
        {"a redirection with a body of its own", redirected, true, nullptr},
        {"an error page", LoopbackReply::text("<html>not here</html>", 404), false, nullptr},
        {"a connection cut in the middle of the body", cut, false, nullptr},
        {"a full disk met by the pieces' function", LoopbackReply::text(package), false, "disque plein"},
    };
    server.serve("/store/a.zip", LoopbackReply::text(package));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/kliso/update/a.zip", c.reply);
        std::string handed;
        std::size_t pieces = 0;
        bool thrown = false;
        // Counts each piece, flags any piece that comes after a throw, and, for the disk case,
        // throws once more than 100000 bytes were handed.
        const auto piece = [&](std::string_view bytes) {
            ++pieces;
            EXPECT_FALSE(thrown) << "a piece came after the function threw";
            if (c.thrownByPieces && handed.size() > 100000) {
                thrown = true;
                throw std::runtime_error(c.thrownByPieces);
            }
            handed += bytes;
        };
        try {
            client.get(server.url("/kliso/update/a.zip"), piece);
            EXPECT_TRUE(c.succeeds) << "the request did not fail";
        } catch (const HttpError& error) {
            EXPECT_FALSE(c.succeeds) << error.what();
            EXPECT_EQ(c.thrownByPieces, nullptr) << "the function's error was replaced: " << error.what();
        } catch (const std::runtime_error& error) {
            ASSERT_NE(c.thrownByPieces, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.thrownByPieces);
        }
        if (c.succeeds) {
            EXPECT_TRUE(handed == package) << "the pieces are not the body";
            // More than one piece shows the body was handed on as it arrived, not once at the end.
            EXPECT_GT(pieces, 1u);
        } else {
            // What was handed before a failure is the start of the final body, never another reply's.
            EXPECT_EQ(package.compare(0, handed.size(), handed), 0);
            EXPECT_LT(handed.size(), package.size());
        }
    }
}
