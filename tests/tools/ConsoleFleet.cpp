// The console's view of the clinics' updaters from real outcome files: what the outcome index keeps
// of each clinic and package version (latest state, failed runs in a row), rebuilt from the files when
// its file is gone, and the clinics the first page lists to look at.
#include "Catalog.h"
#include "CatalogFixture.h"
#include "ConsoleData.h"
#include "FleetPages.h"
#include "OutcomeIndex.h"
#include "OutcomeMessage.h"
#include "OutcomeStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

using namespace halvio;
using namespace halvio::tools::console;
using halvio::test::CatalogFixture;

namespace fs = std::filesystem;

namespace {

// Builds one outcome report. Only a Failed run gets a cause, so Completed and Abandoned messages
// carry an empty cause. The package list is moved in whole.
OutcomeMessage outcome(const std::string& updater, const std::string& key, OutcomeRun run,
                       std::vector<OutcomePackage> packages) {
    OutcomeMessage message;
    message.updater = updater;
    message.key = key;
    message.run = run;
    if (run == OutcomeRun::Failed)
        message.cause = "Impossible de r\xE9"
                        "cup\xE9rer le fichier!";
    message.packages = std::move(packages);
    return message;
}

OutcomePackage package(const std::string& name, PackageResult result, const std::string& cause = {}) {
    return {name, "2026.12.01 10:00:00", result, cause.empty() ? "" : "download", cause, 10, 0.5};
}

std::set<std::string> reasonsOf(const std::vector<AttentionItem>& items, const std::string& code) {
    std::set<std::string> reasons;
    for (const AttentionItem& item : items)
        if (item.code == code)
            reasons.insert(item.reason);
    return reasons;
}

// Matches on a prefix, so the checks pin the start of a reason without fixing whatever follows it.
bool anyStartsWith(const std::set<std::string>& texts, const std::string& start) {
    for (const std::string& text : texts)
        if (text.starts_with(start))
            return true;
    return false;
}

class ConsoleFleet : public ::testing::Test {
protected:
    void store(const std::string& code, const OutcomeMessage& message) {
        const auto file = m_store.store(code, outcomeMessageBody(message));
        m_index.add(file);
    }

    CatalogFixture m_catalog;
    // Declared after m_catalog, so the fixture's directories exist before the store and the index
    // are built. The outcomes live under reports, the same root the index is given.
    tools::OutcomeStore m_store{m_catalog.reports() / "outcomes"};
    OutcomeIndex m_index{m_catalog.reports()};
};

} // namespace

TEST_F(ConsoleFleet, KeepsEachClinicsLatestRunAndEachPackagesStateAndFailedRunsInARow) {
    store("C1", outcome("1.0.0", "aaaa", OutcomeRun::Failed,
                        {package("HALVIO", PackageResult::Installed),
                         package("SQL_B", PackageResult::Failed, "HTTP 404")}));
    store("C1", outcome("1.0.0", "aaaa", OutcomeRun::Failed,
                        {package("SQL_B", PackageResult::Failed, "HTTP 404")}));
    // C2 fails once on SQL_B and then installs it, so its state becomes installed and failedRuns
    // goes back to 0. The updater and key come from this latest run.
    store("C2", outcome("1.0.0", "aaaa", OutcomeRun::Failed,
                        {package("SQL_B", PackageResult::Failed, "HTTP 500")}));
    store("C2", outcome("1.1.0", "aaaa,bbbb", OutcomeRun::Completed,
                        {package("SQL_B", PackageResult::Installed),
                         package("HALVIO", PackageResult::NotReached)}));
    // C3 is Abandoned, with the key "unsigned". InstalledElsewhere and Refused are traced below.
    store("C3", outcome("0.9.0", "unsigned", OutcomeRun::Abandoned,
                        {package("HALVIO", PackageResult::InstalledElsewhere),
                         package("MAJ_KLISO", PackageResult::Refused)}));

    const auto c1 = m_index.clinic("C1");
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->run, "failed");
    EXPECT_EQ(c1->cause, "Impossible de récupérer le fichier!");
    // Counts both stored runs of C1, not just its latest one.
    EXPECT_EQ(c1->outcomes, 2);
    ASSERT_EQ(c1->packages.size(), 2u);
    EXPECT_EQ(c1->packages[1].name, "SQL_B");
    EXPECT_EQ(c1->packages[1].state, "failing");
    EXPECT_EQ(c1->packages[1].failedRuns, 2);
    const auto c2 = m_index.clinic("C2");
    EXPECT_EQ(c2->updater, "1.1.0");
    EXPECT_EQ(c2->key, "aaaa,bbbb");
    EXPECT_EQ(c2->packages[1].state, "installed") << "SQL_B, failed once, then installed";
    EXPECT_EQ(c2->packages[1].failedRuns, 0);
    EXPECT_FALSE(m_index.clinic("C4"));

    // Installed is 2, C1's Installed plus C3's InstalledElsewhere. Pending is 1, C2's NotReached.
    const PackageAdoption halvio = m_index.adoption("HALVIO", "2026.12.01 10:00:00");
    EXPECT_EQ(halvio.installed, 2);
    EXPECT_EQ(halvio.pending, 1);
    EXPECT_EQ(halvio.failing, 0);
    // C2's earlier HTTP 500 drops out because its latest SQL_B state is installed. That leaves C1
    // as the one failing clinic, with its HTTP 404.
    const PackageAdoption sqlB = m_index.adoption("SQL_B", "2026.12.01 10:00:00");
    EXPECT_EQ(sqlB.installed, 1);
    EXPECT_EQ(sqlB.failing, 1);
    ASSERT_EQ(sqlB.failures.size(), 1u);
    EXPECT_EQ(sqlB.failures[0].cause, "download : HTTP 404");
    EXPECT_EQ(sqlB.failingClinics, std::vector<std::string>{"C1"});
    // C3's Refused counts as failing.
    EXPECT_EQ(m_index.adoption("MAJ_KLISO", "2026.12.01 10:00:00").failing, 1);

    // Today, C4 reported long ago with an updater that sends no outcome; the service signs with bbbb.
    std::vector<ClinicSummary> reported(4);
    for (int i = 0; i < 4; ++i) {
        reported[static_cast<size_t>(i)].code = "C" + std::to_string(i + 1);
        reported[static_cast<size_t>(i)].lastReportAt = "2026.12.10 08:00:00";
    }
    // C4's last report is 20 days before the given today.
    reported[3].lastReportAt = "2026.11.20 08:00:00";
    // With the service key bbbb: C1 is failing on SQL_B, runs updater 1.0.0 against the 1.1.0 that
    // C2 reported, and has key aaaa. C2 runs 1.1.0 with a key that includes bbbb and gets no
    // reason. C3 is "unsigned". C4 has a stale report and no outcome.
    const auto items = attentionItems(m_index, reported, "2026.12.10", "bbbb");
    EXPECT_TRUE(
        anyStartsWith(reasonsOf(items, "C1"), "échoue sur SQL_B (2026.12.01 10:00:00) depuis 2 mises à jour"))
        << ::testing::PrintToString(reasonsOf(items, "C1"));
    EXPECT_TRUE(anyStartsWith(reasonsOf(items, "C1"), "programme de mise à jour 1.0.0, la version 1.1.0"));
    EXPECT_TRUE(
        anyStartsWith(reasonsOf(items, "C1"), "programme de mise à jour sans la clé du service (aaaa)"));
    EXPECT_EQ(reasonsOf(items, "C2"), std::set<std::string>{})
        << "the newest updater, with the service's key";
    EXPECT_TRUE(anyStartsWith(reasonsOf(items, "C3"), "programme de mise à jour sans clé du fournisseur"));
    EXPECT_TRUE(anyStartsWith(reasonsOf(items, "C4"), "aucun rapport depuis le 2026.11.20"));
    EXPECT_TRUE(anyStartsWith(reasonsOf(items, "C4"), "aucun bilan de mise à jour"));
    // "1.10.0" is newer than "1.9.2": numbers, not text.
    EXPECT_TRUE(olderVersion("1.9.2", "1.10.0"));
    EXPECT_FALSE(olderVersion("1.10.0", "1.9.2"));
    EXPECT_FALSE(olderVersion("1.0.0", "1.0.0"));

    // The index file gone, a new index reads the files again and says the same.
    const size_t count = m_index.outcomeCount();
    EXPECT_EQ(count, 5u);
    // Only the outcomes directory is copied, so the new root has no index file and the index must
    // be rebuilt from the outcome files.
    fs::create_directories(m_catalog.path("reports-copy"));
    fs::copy(m_catalog.reports() / "outcomes", m_catalog.path("reports-copy") / "outcomes",
             fs::copy_options::recursive);
    OutcomeIndex fresh(m_catalog.path("reports-copy"));
    EXPECT_EQ(fresh.outcomeCount(), count);
    EXPECT_EQ(fresh.clinic("C1")->packages[1].failedRuns, 2);
    EXPECT_EQ(fresh.adoption("HALVIO", "2026.12.01 10:00:00").installed, 2);
}

TEST_F(ConsoleFleet, TheCatalogPageShowsEachPackagesStageBesideItsAdoption) {
    m_catalog.writePackageList("HALVIO|2026.12.01 10:00:00|Programme|rollout=C1 50%\n"
                               "SQL_B|2026.12.01 10:00:00|Script|rollout=0%\n"
                               "GABARITS|2026.12.01 10:00:00|Lettres\n");
    store("C1",
          outcome("1.0.0", "unsigned", OutcomeRun::Completed, {package("HALVIO", PackageResult::Installed)}));
    store("C2", outcome("1.0.0", "unsigned", OutcomeRun::Failed,
                        {package("SQL_B", PackageResult::Failed, "HTTP 404")}));
    const std::string section = adoptionSection(m_index, tools::Catalog(m_catalog.catalog()));
    // Returns a package's row from its opening tag up to its "</tr>". A missing row gives an empty
    // string, so the checks fail and print nothing misleading.
    const auto row = [&](const std::string& name) {
        const size_t start = section.find("<tr data-paquet=\"" + name + "\">");
        return start == std::string::npos ? std::string()
                                          : section.substr(start, section.find("</tr>", start) - start);
    };
    // HALVIO counts 1 installed (C1) and 1 "non-offert" (C2, whose report does not name it).
    EXPECT_NE(row("HALVIO").find("<td class=\"etape\">C1 50%</td><td class=\"n installe\">1</td>"),
              std::string::npos)
        << row("HALVIO");
    EXPECT_NE(row("HALVIO").find("<td class=\"n non-offert\">1</td>"), std::string::npos) << row("HALVIO");
    // A 0% rollout is shown as withdrawn, with the percentage kept.
    EXPECT_NE(row("SQL_B").find("<td class=\"etape\">retiré (0 %)</td>"), std::string::npos) << row("SQL_B");
    // The failing cell holds the count, each cause with its tally, and a link to each failing
    // clinic.
    EXPECT_NE(row("SQL_B").find(
                  "<td class=\"n echec\">1<br>1 × download : HTTP 404<br><a href=\"/clinique/C2\">C2</a>"),
              std::string::npos)
        << row("SQL_B");
    // GABARITS appears in neither report, so 0 installed and both clinics "non-offert".
    EXPECT_NE(row("GABARITS").find("<td class=\"etape\">toutes</td><td class=\"n installe\">0</td>"),
              std::string::npos)
        << row("GABARITS");
    EXPECT_NE(row("GABARITS").find("<td class=\"n non-offert\">2</td>"), std::string::npos)
        << row("GABARITS");
}
