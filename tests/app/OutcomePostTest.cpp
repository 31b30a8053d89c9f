// The outcome's post as the run makes it, against loopback servers: the service that stores it, one
// that does not know the path (404: one line, no error), and one that never answers (the post gives
// up at its limit). Whatever happens, postOutcome returns a line for the run log and throws nothing.
#include "OutcomePost.h"
#include "ByteBuffer.h"
#include "HttpClient.h"
#include "LoopbackHttpServer.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

using namespace halvio;
using namespace halvio::test;

namespace {

OutcomeMessage someOutcome() {
    OutcomeMessage message;
    message.updater = "1.0.0";
    message.key = "unsigned";
    message.run = OutcomeRun::Completed;
    message.packages = {{"HALVIO", "2024.01.10 10:00:00", PackageResult::Installed, "", "", 12, 0.5}};
    return message;
}

} // namespace

TEST(OutcomePost, GoesToItsOwnPathOfTheHostThatAnsweredTheReport) {
    EXPECT_EQ(outcomeAddress("localhost:18080", "C1234     "), "http://localhost:18080/kliso/outcome/C1234");
    EXPECT_EQ(outcomeAddress("https://maj.vendor.example", "A B/1"),
              "https://maj.vendor.example/kliso/outcome/A%20B%2F1");
    EXPECT_TRUE(isNotFoundError("HTTP/1.1 404 Not Found"));
    EXPECT_TRUE(isNotFoundError("HTTP/1.0 404"));
    for (const char* other : {"HTTP/1.1 500 Internal Server Error", "HTTP/1.1 4040 x",
                              "Couldn't connect to server", "HTTP/1.1 200 OK 404"})
        EXPECT_FALSE(isNotFoundError(other)) << other;
}

TEST(OutcomePost, ReachesTheServiceAndSaysSoOrSaysWhyNot) {
    LoopbackHttpServer server;
    server.serve("/kliso/outcome/C1234", LoopbackReply::text("ok\r\n"));
    platform::HttpClient http(outcomeClientOptions());
    const OutcomeMessage message = someOutcome();

    const std::string sent = postOutcome(server.hostAndPort(), "C1234", http, message);
    EXPECT_EQ(sent, fr("Bilan de la mise à jour envoyé à ") + server.url("/kliso/outcome/C1234"));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().body, outcomeMessageBody(message));

    // A service that does not take outcomes.
    const std::string unknown = postOutcome(server.hostAndPort(), "C9", http, message);
    EXPECT_EQ(unknown, fr("Le serveur de mise à jour ne reçoit pas le bilan de la mise à jour (") +
                           server.url("/kliso/outcome/C9") + fr(" : 404)."));

    server.serve("/kliso/outcome/C500", LoopbackReply::text("panne", 500));
    const std::string failed = postOutcome(server.hostAndPort(), "C500", http, message);
    EXPECT_TRUE(failed.starts_with(fr("Bilan de la mise à jour non envoyé à "))) << failed;
    EXPECT_NE(failed.find("500"), std::string::npos) << failed;
}

TEST(OutcomePost, AServiceThatNeverAnswersIsGivenUpAtTheLimit) {
    LoopbackHttpServer server;
    auto gate = std::make_shared<LoopbackGate>();
    LoopbackReply silent = LoopbackReply::text("ok");
    silent.gate = gate;
    silent.holdHeaders = true;
    // Long past the post's limit: the post gives up first.
    silent.holdAtMost = kOutcomePostTimeLimit * 6;
    server.serve("/kliso/outcome/C1234", silent);
    platform::HttpClient http(outcomeClientOptions());
    const std::string line = postOutcome(server.hostAndPort(), "C1234", http, someOutcome());
    gate->open();
    EXPECT_TRUE(line.starts_with(fr("Bilan de la mise à jour non envoyé à "))) << line;
}
