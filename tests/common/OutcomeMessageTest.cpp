// The run outcome an updater sends the vendor: its bytes, read back as they were written, texts kept
// to one field of one line, and messages that are no outcome refused with a reason.
#include "OutcomeMessage.h"

#include <gtest/gtest.h>

using namespace halvio;

namespace {

// Builds a message that sets every field and uses each PackageResult shown, with a cause in
// Windows-1252 bytes, so that one round trip checks them all.
OutcomeMessage fullMessage() {
    OutcomeMessage message;
    message.updater = "1.0.0";
    message.key = "0123456789abcdef,fedcba9876543210";
    message.run = OutcomeRun::Failed;
    message.cause = "Le paquet SQL_A n'a pas pu \xEAtre install\xE9.";
    // Each package is given as name, date, result, category, cause, bytes and seconds.
    message.packages = {
        {"HALVIO", "2026.12.01 10:00:00", PackageResult::Installed, "", "", 3145728, 2.4},
        {"GABARITS", "2026.11.01 08:00:00", PackageResult::Current, "", "", 0, 0},
        {"SQL_A", "2026.12.02 00:00:00", PackageResult::Failed, "download", "HTTP/1.1 404 Not Found", 512,
         0.1},
        {"SQL_B", "2026.12.03 00:00:00", PackageResult::InstalledElsewhere, "", "", 0, 0},
        {"MAJ_KLISO", "2026.12.04 00:00:00", PackageResult::Refused, "", "", 1024, 1.5},
        {"ZZZ", "2026.12.05 00:00:00", PackageResult::NotReached, "", "", 0, 0},
    };
    message.refusedStatements = 7;
    message.serverMessages = {"Dynamic SQL Error|Table unknown", "second"};
    return message;
}

} // namespace

TEST(OutcomeMessage, ReadsBackWhatItWrites) {
    const OutcomeMessage message = fullMessage();
    const std::string body = outcomeMessageBody(message);
    // The body opens with the "halvio-outcome=1" line, then updater, key and run, each ended by CR
    // LF.
    EXPECT_TRUE(
        body.starts_with("halvio-outcome=1\r\nupdater=1.0.0\r\nkey=0123456789abcdef,fedcba9876543210\r\n"
                         "run=failed\r\n"))
        << body;
    // On a package line the cause comes last, after bytes and seconds, so it may hold "|".
    EXPECT_NE(
        body.find("\r\npackage=SQL_A|2026.12.02 00:00:00|failed|download|512|0.1|HTTP/1.1 404 Not Found\r\n"),
        std::string::npos)
        << body;
    std::string fault;
    const auto read = parseOutcomeMessage(body, fault);
    ASSERT_TRUE(read) << fault;
    EXPECT_EQ(read->updater, message.updater);
    EXPECT_EQ(read->key, message.key);
    EXPECT_EQ(read->run, message.run);
    EXPECT_EQ(read->cause, message.cause);
    ASSERT_EQ(read->packages.size(), message.packages.size());
    for (size_t i = 0; i < message.packages.size(); ++i) {
        const OutcomePackage& a = read->packages[i];
        const OutcomePackage& b = message.packages[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.date, b.date);
        EXPECT_EQ(a.result, b.result) << a.name;
        EXPECT_EQ(a.category, b.category);
        EXPECT_EQ(a.cause, b.cause);
        EXPECT_EQ(a.bytes, b.bytes);
        // Seconds are written with one decimal, as "0.1" shows, so they are compared within 0.05.
        EXPECT_NEAR(a.seconds, b.seconds, 0.05) << a.name;
    }
    EXPECT_EQ(read->refusedStatements, 7);
    // A server message keeps its "|": it is the line's only field.
    EXPECT_EQ(read->serverMessages, message.serverMessages);
}

TEST(OutcomeMessage, KeepsEachTextToOneFieldOfOneLineAndTheFirstServerMessages) {
    OutcomeMessage message = fullMessage();
    // CR LF in the cause becomes two blanks, giving "deux  lignes".
    message.cause = "deux\r\nlignes";
    // A "|" in the name, date or category becomes a blank, while the cause, as the last field,
    // keeps it; every CR or LF becomes a blank.
    message.packages = {{"A|B", "2026\n.12", PackageResult::Failed, "x|y", "cause|avec barre\rfin", 0, 0}};
    message.serverMessages.clear();
    for (int i = 0; i < 9; ++i)
        message.serverMessages.push_back(std::string(kOutcomeTextLimit + 40, 'm') + std::to_string(i));
    std::string fault;
    const auto read = parseOutcomeMessage(outcomeMessageBody(message), fault);
    ASSERT_TRUE(read) << fault;
    EXPECT_EQ(read->cause, "deux  lignes");
    ASSERT_EQ(read->packages.size(), 1u);
    EXPECT_EQ(read->packages[0].name, "A B");
    EXPECT_EQ(read->packages[0].date, "2026 .12");
    EXPECT_EQ(read->packages[0].category, "x y");
    EXPECT_EQ(read->packages[0].cause, "cause|avec barre fin");
    ASSERT_EQ(read->serverMessages.size(), kOutcomeServerMessages);
    EXPECT_EQ(read->serverMessages[0], std::string(kOutcomeTextLimit, 'm'));
}

TEST(OutcomeMessage, RefusesWhatIsNoOutcome) {
    // These are the three lines that must come before run=.
    const std::string head = "halvio-outcome=1\r\nupdater=1.0.0\r\nkey=unsigned\r\n";
    const struct {
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"", "the first line"},
        {"halvio-outcome=2\r\nrun=completed\r\n", "the first line"},
        {"update client set adres1='x'\r\n", "the first line"},
        {head, "no run= line"},
        {head + "run=finished\r\n", "unknown run"},
        {head + "run=completed\r\nversion=2\r\n", "unknown key"},
        {head + "run=completed\r\nnothing\r\n", "key=value expected"},
        {head + "run=completed\r\npackage=A|2026.01.01 00:00:00|installed||12|1.0\r\n", "package:"},
        {head + "run=completed\r\npackage=A|2026.01.01 00:00:00|lost||12|1.0|\r\n", "unknown result"},
        {head + "run=completed\r\npackage=|2026.01.01 00:00:00|installed||12|1.0|\r\n", "no name"},
        {head + "run=completed\r\npackage=A|2026.01.01 00:00:00|installed||-12|1.0|\r\n", "numbers"},
        {head + "run=completed\r\npackage=A|2026.01.01 00:00:00|installed||12|1,5|\r\n", "numbers"},
        {head + "run=completed\r\nrefused-statements=many\r\n", "a count"},
        {head + "run=completed\r\n" + std::string(kOutcomeMessageLimit, 'x'), "larger than"},
    };
    for (const auto& c : cases) {
        std::string fault;
        // A refused message reads as false, and fault holds the reason.
        EXPECT_FALSE(parseOutcomeMessage(c.bytes, fault)) << c.bytes.substr(0, 200);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault << " for " << c.bytes.substr(0, 200);
    }
}
