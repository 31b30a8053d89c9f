// Staged rollout: a package line's stage read or refused, the clinics a stage picks (stable, only
// added to as the percentage rises), and the real service offering a staged package to exactly the
// clinics of its stage, then no longer to those that lack it once it is pulled.
#include "Catalog.h"
#include "CatalogCheck.h"
#include "CatalogFixture.h"
#include "OutcomeMessage.h"
#include "OutcomeStore.h"
#include "PackageArchives.h"
#include "RolloutStage.h"
#include "ServiceTestSupport.h"
#include "ToolRuns.h"

#include <gtest/gtest.h>

#include <set>

using namespace halvio;
using namespace halvio::test;
using halvio::tools::RolloutStage;

namespace {

// Passes straight through to tools::parseRolloutStage, which fills `fault` whenever it returns no
// stage.
std::optional<RolloutStage> stageOf(const std::string& text, std::string& fault) {
    return tools::parseRolloutStage(text, fault);
}

// Forty clinic codes, as clinics have them.
std::vector<std::string> clinicCodes() {
    // Codes C1001 to C1040, all five characters long. The service tests below post a report for
    // each of them.
    std::vector<std::string> codes;
    for (int i = 1; i <= 40; ++i)
        codes.push_back("C" + std::to_string(1000 + i));
    return codes;
}

} // namespace

// Pilots may be separated by a comma, a comma and a space, or spaces. The percentage may come
// before or after them, no percentage means 0, and a repeated pilot is kept once.
TEST(RolloutStage, ReadsPilotsAndAPercentage) {
    const struct {
        const char* text;
        std::vector<std::string> pilots;
        int percent;
    } cases[] = {
        {"C1234,C5678", {"C1234", "C5678"}, 0},
        {"C1234, C5678 25%", {"C1234", "C5678"}, 25},
        {"50%", {}, 50},
        {"0%", {}, 0},
        {"100%", {}, 100},
        {" 10% C9 ", {"C9"}, 10},
        {"C1,C1", {"C1"}, 0},
    };
    // Every text must parse, and a failure prints the parser's own fault.
    for (const auto& c : cases) {
        std::string fault;
        const auto stage = stageOf(c.text, fault);
        ASSERT_TRUE(stage) << c.text << ": " << fault;
        EXPECT_EQ(stage->pilots, c.pilots) << c.text;
        EXPECT_EQ(stage->percent, c.percent) << c.text;
    }
}

// Each text must give no stage and a fault containing the expected phrase. "12.5%" and "ten%" show
// the percentage must be a whole number from 0 to 100, and "C1%2" shows that a pilot may not hold
// a percent sign.
TEST(RolloutStage, RefusesAMalformedStage) {
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"", "an empty rollout stage"}, {" , ", "an empty rollout stage"},
        {"101%", "from 0 to 100"},      {"-1%", "from 0 to 100"},
        {"%", "from 0 to 100"},         {"12.5%", "from 0 to 100"},
        {"ten%", "from 0 to 100"},      {"10% 20%", "two percentages"},
        {"C1%2", "holds a \"%\""},
    };
    for (const auto& c : cases) {
        std::string fault;
        EXPECT_FALSE(stageOf(c.text, fault)) << c.text;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.text << ": " << fault;
    }
}

TEST(RolloutStage, PicksTheSameClinicsEveryTimeAndOnlyAddsAsThePercentageRises) {
    // Pinned: a change of the hash would move clinics in or out of every stage under way.
    EXPECT_EQ(tools::rolloutBucket("HALVIO", "C1001"), tools::rolloutBucket(" halvio ", "C1001 "));
    // The line above shows that upper or lower case, and spaces around the package name or the
    // code, leave the bucket unchanged. Here the bucket is only checked to lie in 0 to 99.
    const int pinned = tools::rolloutBucket("HALVIO", "C1001");
    EXPECT_GE(pinned, 0);
    EXPECT_LT(pinned, 100);
    std::set<std::string> previous;
    // Stages run from 0% to 100% in steps of ten over the same 2,000 codes. Each stage must keep
    // every code the previous stage picked.
    for (int percent = 0; percent <= 100; percent += 10) {
        std::set<std::string> picked;
        // With 2,000 codes one percentage point is 20 codes, so the share is picked.size() / 20.
        // For example, 1,000 codes picked at 50% give exactly 50.
        for (int i = 0; i < 2000; ++i) {
            const std::string code = "K" + std::to_string(i);
            // The pilot list is empty, so only the bucket decides.
            if (tools::inRolloutStage({{}, percent}, "HALVIO", code))
                picked.insert(code);
        }
        for (const std::string& code : previous)
            EXPECT_TRUE(picked.contains(code)) << code << " left at " << percent << "%";
        // A fair share: 2,000 clinics land within a few points of the percentage.
        EXPECT_NEAR(static_cast<double>(picked.size()) / 20.0, percent, 4.0) << percent << "%";
        previous = std::move(picked);
    }
    // At 100% every bucket, 0 to 99, lies below the percentage, so all 2,000 codes are in.
    EXPECT_EQ(previous.size(), 2000u);
    // A pilot is in the stage even at 0%, and a code that is not a pilot is out at 0%.
    EXPECT_TRUE(tools::inRolloutStage({{"K7"}, 0}, "HALVIO", "K7"));
    EXPECT_FALSE(tools::inRolloutStage({{"K7"}, 0}, "HALVIO", "K8"));
}

TEST(RolloutStage, ACatalogLineCarriesItsStageAndAMalformedOneIsAFault) {
    // The stage is read from a last field that starts with "rollout=". Other extra fields stay in
    // the description, as "Lettres|avec barre" shows. SQL_A has only the rollout field, so its
    // description is empty. SQL_B's 120% is refused.
    const auto list = tools::readPackageList("HALVIO|2026.12.01 10:00:00|Nouvelle version|rollout=C1001 25%\n"
                                             "GABARITS|2026.12.01 10:00:00|Lettres|avec barre\n"
                                             "SQL_A|2026.12.01 10:00:00|rollout=0%\n"
                                             "SQL_B|2026.12.01 10:00:00|x|rollout=120%\n",
                                             "packages.txt");
    // Three of the four lines are kept: the refused SQL_B line is dropped rather than read without
    // its stage.
    ASSERT_EQ(list.packages.size(), 3u);
    EXPECT_EQ(list.packages[0].description, "Nouvelle version");
    ASSERT_TRUE(list.packages[0].stage);
    EXPECT_EQ(*list.packages[0].stage, (RolloutStage{{"C1001"}, 25}));
    EXPECT_EQ(list.packages[1].description, "Lettres|avec barre");
    EXPECT_FALSE(list.packages[1].stage);
    EXPECT_EQ(list.packages[2].description, "");
    EXPECT_EQ(*list.packages[2].stage, (RolloutStage{{}, 0}));
    ASSERT_EQ(list.faults.size(), 1u);
    EXPECT_EQ(list.faults[0].line, 4u);

    // The vendor's check reports it, and the real tool says so.
    CatalogFixture catalog;
    // The client file's package line is its second line, after ID=1. Its stage holds "5%%", which
    // the check may report either as a bad pilot or as a bad percentage; both wordings are
    // accepted below.
    catalog.writeClient("default", "ID=1\npackage=LOCAL|2026.12.01 10:00:00|x|rollout=C1 C2 5%%\n");
    catalog.writePackageList("HALVIO|2026.12.01 10:00:00|Nouvelle version|rollout=\n");
    writePackageArchive(catalog.catalog() / "packages" / "halvio.zip", "x");
    writePackageArchive(catalog.catalog() / "packages" / "local.zip", "x");
    std::vector<std::string> lines;
    for (const auto& fault : tools::checkCatalog(tools::Catalog(catalog.catalog())))
        lines.push_back(tools::faultLine(fault));
    // The packages of the two faulty lines are offered by no line that can be read: their files are
    // orphans, which the check reports too.
    std::erase_if(lines, [](const std::string& line) { return line.find("rollout") == std::string::npos; });
    // Exactly two faults mention rollout: the packages.txt one first, then the client file's.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("packages.txt:1: an empty rollout stage")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("clients/default.txt:2: the rollout pilot \"5%%\"") ||
                lines[1].starts_with("clients/default.txt:2: the rollout percentage"))
        << lines[1];
    // The real tool's --check exits with 1 when the catalog has a fault and prints the same fault
    // line.
    const Finished checked = runTool("update-service", {"--check", q(catalog.catalog())});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find("packages.txt:1: an empty rollout stage"), std::string::npos) << checked.out;
}

// A catalog with one default client and two package files. Each test starts the service once, then
// rewrites packages.txt through publish between rounds of exchanges, relying on each later
// exchange to reflect the list just written.
class StagedService : public ::testing::Test {
protected:
    StagedService() {
        m_catalog.writeClient("default", "nom=Clinique\nescompte=0\nID=1\n");
        // "programme" is nine bytes, which is the taille=9 the HALVIO line is matched against.
        m_catalog.writePackageFile("halvio.zip", "programme");
        m_catalog.writePackageFile("gabarits.zip", "lettres");
    }

    // GABARITS is always unstaged. An empty stage writes the HALVIO line with no rollout field.
    void publish(const std::string& stage) const {
        m_catalog.writePackageList("GABARITS|2026.11.01 08:00:00|Lettres\n"
                                   "HALVIO|2026.12.01 10:00:00|Nouvelle version" +
                                   (stage.empty() ? std::string() : "|rollout=" + stage) + "\n");
    }

    // The clinics whose reply offers HALVIO; every reply offers GABARITS.
    std::set<std::string> offeredHalvio(RunningService& running) const {
        // Each of the forty clinics posts one report. A missing reply or a status other than 200
        // fails the test, and only a HALVIO line exact in date, size and description counts as
        // offered.
        std::set<std::string> offered;
        auto client = running.client();
        for (const std::string& code : clinicCodes()) {
            const auto reply = client.Post("/" + code + ".maj", "rapport\r\n", "text/html");
            EXPECT_TRUE(reply && reply->status == 200) << code;
            if (!reply)
                continue;
            EXPECT_NE(reply->body.find("nom=GABARITS|"), std::string::npos) << code;
            if (reply->body.find(
                    "nom=HALVIO|dates=2026.12.01 10:00:00|taille=9|description=Nouvelle version\r\n") !=
                std::string::npos)
                offered.insert(code);
        }
        return offered;
    }

    // The rule the service is expected to follow: the pilots, plus every clinic whose HALVIO
    // bucket lies below the percentage.
    static std::set<std::string> expectedAt(const std::vector<std::string>& pilots, int percent) {
        std::set<std::string> expected(pilots.begin(), pilots.end());
        for (const std::string& code : clinicCodes())
            if (tools::rolloutBucket("HALVIO", code) < percent)
                expected.insert(code);
        return expected;
    }

    // Forty clinics report several times a minute from the test's one address.
    static tools::ServiceLimits manyReportsFromOneAddress() {
        tools::ServiceLimits limits;
        limits.reportsPerAddressPerMinute = 10'000;
        limits.reportsPerCodePerHour = 10'000;
        return limits;
    }

    CatalogFixture m_catalog;
};

TEST_F(StagedService, ARolloutRaisedFromPilotsToHalfToAllOffersExactlyTheExpectedClinics) {
    // The service runs on loopback with a port of the system's choice and the raised rates.
    RunningService running(m_catalog, {{"127.0.0.1", 0}}, std::nullopt, manyReportsFromOneAddress());
    publish("C1003,C1017");
    EXPECT_EQ(offeredHalvio(running), (std::set<std::string>{"C1003", "C1017"}));
    // At the pilots-only stage, the clinics left out get a log line naming HALVIO as not offered.
    EXPECT_TRUE(running.waitForLogLine("rollout-not-offered=HALVIO"));

    // Raised to 50%, the pilots stay in and the other clinics are picked by their buckets.
    publish("C1003,C1017 50%");
    const std::set<std::string> half = offeredHalvio(running);
    EXPECT_EQ(half, expectedAt({"C1003", "C1017"}, 50));
    // Forty clinics drawn at random: between a quarter and three quarters of them, pilots aside.
    EXPECT_GT(half.size(), 10u);
    EXPECT_LT(half.size(), 32u);
    // A second round at the same stage must pick the same set, because the bucket depends only on
    // the name and the code.
    EXPECT_EQ(offeredHalvio(running), half) << "the same clinics at the next exchange";

    // Both 100% and no rollout field at all offer HALVIO to every clinic.
    publish("C1003,C1017 100%");
    EXPECT_EQ(offeredHalvio(running).size(), clinicCodes().size());
    publish("");
    EXPECT_EQ(offeredHalvio(running).size(), clinicCodes().size());
}

TEST_F(StagedService, APulledPackageIsOfferedOnlyToTheClinicsWhoseOutcomesSayTheyHoldIt) {
    RunningService running(m_catalog, {{"127.0.0.1", 0}}, std::nullopt, manyReportsFromOneAddress());
    publish("50%");
    const std::set<std::string> half = offeredHalvio(running);
    ASSERT_FALSE(half.empty());
    // Two of them ran it: one installed it, the other's second workstation found it installed.
    auto client = running.client();
    // The first two codes of the set, in its sorted order, become the holders.
    std::vector<std::string> holders;
    for (const std::string& code : half) {
        if (holders.size() == 2)
            break;
        holders.push_back(code);
    }
    ASSERT_EQ(holders.size(), 2u);
    // Installed and InstalledElsewhere each make the clinic a holder of the package.
    const PackageResult results[] = {PackageResult::Installed, PackageResult::InstalledElsewhere};
    for (size_t i = 0; i < holders.size(); ++i) {
        OutcomeMessage message;
        message.updater = "1.0.0";
        message.key = "unsigned";
        message.packages = {{"HALVIO", "2026.12.01 10:00:00", results[i], "", "", 9, 0.2},
                            {"GABARITS", "2026.11.01 08:00:00", PackageResult::Current, "", "", 0, 0}};
        const auto posted =
            client.Post("/kliso/outcome/" + holders[i], outcomeMessageBody(message), "text/plain");
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->status, 200) << running.logLines().back();
    }
    // A third one failed to install it: it does not hold it.
    OutcomeMessage failed;
    // A failed run whose HALVIO result is Failed, from a clinic that is not among the holders.
    failed.run = OutcomeRun::Failed;
    // With three or more codes in the set the index is 2, the first code after the two holders.
    // The modulo keeps the index within the set.
    const std::string failing = *std::next(half.begin(), 2 % static_cast<long>(half.size()));
    failed.packages = {
        {"HALVIO", "2026.12.01 10:00:00", PackageResult::Failed, "download", "HTTP 404", 0, 0.1}};
    ASSERT_EQ(client.Post("/kliso/outcome/" + failing, outcomeMessageBody(failed), "text/plain")->status,
              200);

    // At 0% with no pilots, only clinics whose stored outcomes show they hold this version are
    // still offered it. The failed clinic is not.
    publish("0%");
    const std::set<std::string> pulled = offeredHalvio(running);
    EXPECT_EQ(pulled, std::set<std::string>(holders.begin(), holders.end()));
    // A new version of a pulled name is offered to nobody: the holders hold the earlier one.
    m_catalog.writePackageList("GABARITS|2026.11.01 08:00:00|Lettres\n"
                               "HALVIO|2026.12.02 10:00:00|Nouvelle version|rollout=0%\n");
    // The holders hold the 2026.12.01 version, not this one, so the new date under 0% reaches no
    // clinic.
    EXPECT_TRUE(offeredHalvio(running).empty());
}

TEST(ServiceOutcomes, StoresWhatReadsAsAnOutcomeAndRefusesTheRest) {
    CatalogFixture catalog;
    RunningService running(catalog);
    auto client = running.client();
    OutcomeMessage message;
    message.updater = "1.0.0";
    message.key = "unsigned";
    const std::string body = outcomeMessageBody(message);
    // A code of any byte reaches its own folder, percent-encoded.
    const auto stored = client.Post("/kliso/outcome/C%2F..%201", body, "text/plain");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    // Every byte of the code that is not a letter or digit is percent-encoded, the dots included.
    // For example, "C/.. 1" becomes "C%2F%2E%2E%201", a single folder name under outcomes.
    const auto folder = catalog.reports() / "outcomes" / "C%2F%2E%2E%201";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << running.logLines().back();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readBytesIfAny(files[0].string()), body);
    // Reading the stored file back decodes the code to the bytes that were posted.
    const auto read = tools::OutcomeStore::storedOutcome(files[0]);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->code, "C/.. 1");

    // A body that is not an outcome message gets 400, an extra path segment 404, a code one byte
    // over kMaxCodeBytes 400, and a body over kOutcomeMessageLimit 413.
    const struct {
        std::string path, body;
        int status;
    } refused[] = {
        {"/kliso/outcome/C1", "update client set adres1='x'\r\n", 400},
        {"/kliso/outcome/C1/x", body, 404},
        {"/kliso/outcome/" + std::string(tools::OutcomeStore::kMaxCodeBytes + 1, 'C'), body, 400},
        {"/kliso/outcome/C1", body + std::string(kOutcomeMessageLimit, 'x'), 413},
    };
    // Each refused post must get its expected status; the trace shows at most the first 40
    // characters of the path.
    for (const auto& r : refused) {
        const auto answer = client.Post(r.path, r.body, "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, r.status) << r.path.substr(0, 40);
    }
    // The 400 for the update statement logs why it was refused: its first line is not the outcome
    // header.
    EXPECT_TRUE(running.waitForLogLine("outcome-fault=the first line is not halvio-outcome=1"));
    // Nothing posted for C1 was stored, so no outcomes folder was made for it.
    EXPECT_FALSE(std::filesystem::exists(catalog.reports() / "outcomes" / "C1"));
}
