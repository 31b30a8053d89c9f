// The outcome the real updater sends the service at the end of each run that reached it: a run that
// fails on a package, the next one that completes, a reply the signed updater refuses, and a run
// abandoned part-way, each stored by the service as the run ended, with its packages' results.
#include "ChildProcesses.h"
#include "ClinicInstallation.h"
#include "Crypto.h"
#include "KeyFingerprint.h"
#include "OutcomeMessage.h"
#include "RunSupport.h"
#include "ServiceOnLoopback.h"
#include "SigningKey.h"
#include "TestFiles.h"
#include "TextLines.h"
#include "UpdaterRun.h"
#include "UpdaterVersion.h"
#include "VirtualDisplay.h"
#include "Windows1252.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace halvio::test {
namespace {

namespace fs = std::filesystem;

// The client code the catalog is set up for and the folder the service stores its outcomes under;
// the run log check expects the same code at the end of the outcome address.
const char* const kClient = "C1234";

// The outcomes the service stored for the clinic, oldest first.
std::vector<OutcomeMessage> storedOutcomes(const ServiceCatalog& catalog) {
    std::vector<OutcomeMessage> outcomes;
    // Outcomes live in the reports folder, one file per message, under outcomes/<client>.
    const std::string folder = catalog.reportsFolder() + "/outcomes/" + kClient;
    // Each file is parsed; a file that does not parse fails the test with its name and the
    // parser's fault, and is left out of the result, so a caller checking the count sees it
    // missing too.
    for (const std::string& name : fileNames(folder)) {
        std::string fault;
        const auto message = parseOutcomeMessage(readBytesIfAny(folder + "/" + name).value_or(""), fault);
        EXPECT_TRUE(message) << name << ": " << fault;
        if (message)
            outcomes.push_back(*message);
    }
    return outcomes;
}

// Returns the first package carrying the name, or nullptr when the message has none; several
// checks below dereference the result directly and so need the package to be there.
const OutcomePackage* packageNamed(const OutcomeMessage& message, const std::string& name) {
    for (const OutcomePackage& package : message.packages)
        if (package.name == name)
            return &package;
    return nullptr;
}

// The log is read as raw bytes, and is empty when the file is missing; it feeds failure messages
// and one search.
std::string runLogOf(const ClinicInstallation& clinic) {
    return readBytesIfAny(clinic.inProgramFolder("maj_kliso.log")).value_or("");
}

// Two runs share one clinic and one catalog: the first fails on SQL_B, then SQL_B gets its file
// and the second run completes. Each run adds one stored outcome.
TEST(OutcomeRun, EachRunThatReachedTheServiceTellsItHowItEnded) {
    ChildProcesses processes;
    TempFolder serviceRoot;
    ClinicInstallation clinic(exampleClinic());
    ServiceCatalog catalog(serviceRoot.path());
    // The client entry's last field carries a statement that the service's reply hands the clinic;
    // its table is absent, so the clinic's server refuses it on every run.
    catalog.setClient(kClient, {"Clinique du Parc", "15", "47", {"update nulle_part set x = 1"}});
    // HHALVIO is installed at this date already; SQL_A has a line the server refuses; SQL_B has no
    // file yet, so its download fails and ends the run.
    catalog.publish("HHALVIO", "2004.05.12 10:22:33", "Aide", programBytes("hhalvio"));
    catalog.publish("HALVIO", "2024.01.10 10:00:00", "Nouvelle version du programme", programBytes("halvio"));
    catalog.publish("SQL_A", "2024.01.10 10:00:00", "Script",
                    "update md set titre='Dre A' where id=2\r\nupdate table_absente set x=1\r\n");
    catalog.announce("SQL_B", "2024.01.11 10:00:00", "Script manquant");
    ServiceOnLoopback service(catalog);

    // Without a display name no dialog is answered; the run must end by itself.
    UpdaterRun failing(processes, clinic);
    ASSERT_TRUE(failing.waitEnded(kRunLimit)) << clinic.diagnostics() << "\n--- service ---\n"
                                              << service.log();
    // Outcomes are read from the service's folder each time, so the second read sees both runs.
    std::vector<OutcomeMessage> outcomes = storedOutcomes(catalog);
    ASSERT_EQ(outcomes.size(), 1u) << service.log() << "\n--- run log ---\n" << runLogOf(clinic);
    const OutcomeMessage& failed = outcomes[0];
    EXPECT_EQ(failed.updater, kUpdaterVersion);
    // The default build carries no key and reports "unsigned"; the signed build in the next test
    // reports the fingerprint of its key instead.
    EXPECT_EQ(failed.key, "unsigned");
    EXPECT_EQ(failed.run, OutcomeRun::Failed);
    EXPECT_NE(failed.cause.find(fr("Impossible de récupérer le fichier")), std::string::npos) << failed.cause;
    // Every package in the catalog is listed: HHALVIO already current, HALVIO and SQL_A installed,
    // and SQL_B failed.
    ASSERT_EQ(failed.packages.size(), 4u) << outcomeMessageBody(failed);
    const OutcomePackage* halvio = packageNamed(failed, "HALVIO");
    ASSERT_TRUE(halvio);
    EXPECT_EQ(halvio->result, PackageResult::Installed);
    EXPECT_EQ(halvio->date, "2024.01.10 10:00:00");
    // The byte count is that of the package file the catalog serves, not of the program inside it.
    EXPECT_EQ(halvio->bytes, fs::file_size(catalog.catalogFolder() + "/packages/halvio.zip"));
    EXPECT_EQ(packageNamed(failed, "HHALVIO")->result, PackageResult::Current);
    // SQL_A counts as installed even though one of its lines was refused.
    EXPECT_EQ(packageNamed(failed, "SQL_A")->result, PackageResult::Installed);
    const OutcomePackage* missing = packageNamed(failed, "SQL_B");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->result, PackageResult::Failed);
    EXPECT_EQ(missing->category, "download");
    EXPECT_NE(missing->cause.find("404"), std::string::npos) << missing->cause;
    // The reply's statement and the script's line, both refused by the clinic's server.
    EXPECT_EQ(failed.refusedStatements, 2);
    ASSERT_EQ(failed.serverMessages.size(), 2u);
    EXPECT_NE(failed.serverMessages[1].find("TABLE_ABSENTE"), std::string::npos) << failed.serverMessages[1];
    // No one's data: neither the clinic's users nor its address.
    const std::string body = outcomeMessageBody(failed);
    for (const char* personal : {"MEDECIN", "rue des Pins", "Clinique du Parc"})
        EXPECT_EQ(body.find(personal), std::string::npos) << personal;
    // The run log names the address the outcome was sent to.
    EXPECT_NE(runLogOf(clinic).find(
                  fr("Bilan de la mise à jour envoyé à http://localhost:18080/kliso/outcome/C1234")),
              std::string::npos)
        << runLogOf(clinic);

    // The file is published: the next run completes.
    catalog.withdraw("SQL_B");
    catalog.publish("SQL_B", "2024.01.11 10:00:00", "Script manquant", "update md set actif=1 where id=2");
    UpdaterRun completing(processes, clinic);
    ASSERT_TRUE(completing.waitEnded(kRunLimit)) << clinic.diagnostics();
    outcomes = storedOutcomes(catalog);
    ASSERT_EQ(outcomes.size(), 2u) << service.log();
    const OutcomeMessage& completed = outcomes[1];
    EXPECT_EQ(completed.run, OutcomeRun::Completed);
    EXPECT_EQ(completed.cause, "");
    EXPECT_EQ(packageNamed(completed, "SQL_B")->result, PackageResult::Installed);
    EXPECT_EQ(packageNamed(completed, "HALVIO")->result, PackageResult::Current);
    // SQL_A is recorded and is not run again, so only the reply's statement, sent on each run, is
    // refused.
    EXPECT_EQ(completed.refusedStatements, 1) << "the reply's statement";
}

TEST(OutcomeRun, ARefusedReplyIsToldWithTheKeyTheUpdaterCarries) {
    ChildProcesses processes;
    TempFolder serviceRoot;
    // The clinic runs the signed updater build instead of the default one.
    ClinicInstallation clinic(exampleClinic(), HALVIO_BINARY_DIR "/bin/signed/maj_kliso.exe");
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient(kClient, {"Clinique du Parc", "15", "47", {}});
    catalog.publish("HALVIO", "2024.01.10 10:00:00", "Nouvelle version du programme", programBytes("halvio"));
    // A service that does not sign: the signed updater refuses its reply.
    ServiceOnLoopback service(catalog);

    UpdaterRun run(processes, clinic);
    ASSERT_TRUE(run.waitEnded(kRunLimit)) << clinic.diagnostics();
    const std::vector<OutcomeMessage> outcomes = storedOutcomes(catalog);
    ASSERT_EQ(outcomes.size(), 1u) << service.log() << "\n--- run log ---\n" << runLogOf(clinic);
    EXPECT_EQ(outcomes[0].run, OutcomeRun::Failed);
    EXPECT_EQ(outcomes[0].cause, fr("la réponse du serveur de mise à jour a été refusée."));
    // The expected key is the fingerprint of the base64 public half of the vendor test key.
    const std::string publicKey = platform::crypto::toBase64(
        platform::crypto::publicKeyOf(tools::loadSigningKey(HALVIO_BINARY_DIR "/test-keys/vendor.key")));
    EXPECT_EQ(outcomes[0].key, keyFingerprint(publicKey));
    // Nothing of a refused reply is read, so the outcome lists no packages.
    EXPECT_TRUE(outcomes[0].packages.empty()) << "nothing of a refused reply is read";
}

// "Abandonner" in the window's own coordinates (ScriptResumeRunTest).
constexpr int kAbandonnerX = 508 + 56;
constexpr int kAbandonnerY = 40 + 6 + 15;

// A script of 20000 inserts keeps the run busy long enough to click "Abandonner" while the package
// is under way.
TEST(OutcomeRun, AnAbandonedRunToldAsSuchWithThePackageUnderWay) {
    ChildProcesses processes;
    VirtualDisplay display(processes);
    TempFolder serviceRoot;
    ClinicInstallation clinic(exampleClinic());
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient(kClient, {"Clinique du Parc", "15", "47", {}});
    std::string script = "create table BILAN_LONG (N integer)\r\n";
    for (int i = 1; i <= 20000; ++i)
        script += "insert into BILAN_LONG (N) values (" + std::to_string(i) + ")\r\n";
    catalog.publish("SQL_LONG", "2024.01.10 10:00:00", "Long script", script);
    ServiceOnLoopback service(catalog);

    UpdaterRun run(processes, clinic, display.name());
    const auto linesDone = [&] {
        try {
            const std::string value = clinic.value("select LIGNE from MAJ_SCRIPT where NOM = 'SQL_LONG'");
            return value == "<none>" ? 0 : std::stoi(value);
        } catch (const std::exception&) {
            return 0;
        }
    };
    // Waits until 50 lines are done or the run has ended; qWaitFor returns false if neither
    // happens in time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesDone() >= 50 || !run.isRunning(); },
                                static_cast<int>(kRunLimit.count())));
    // The click must land while the script is still running, or the run would not be abandoned.
    ASSERT_TRUE(run.isRunning()) << "the run ended before the click" << clinic.diagnostics();
    ASSERT_TRUE(display.clickInWindowOf(run.pid(), kAbandonnerX, kAbandonnerY, kDialogLimit))
        << display.state();
    ASSERT_TRUE(run.waitEnded(std::chrono::seconds(30))) << display.state();
    // An abandoned run still exits with code 0.
    EXPECT_EQ(run.exitCode(), 0);

    const std::vector<OutcomeMessage> outcomes = storedOutcomes(catalog);
    ASSERT_EQ(outcomes.size(), 1u) << service.log() << "\n--- run log ---\n" << runLogOf(clinic);
    EXPECT_EQ(outcomes[0].run, OutcomeRun::Abandoned);
    ASSERT_EQ(outcomes[0].packages.size(), 1u);
    EXPECT_EQ(outcomes[0].packages[0].name, "SQL_LONG");
    // The package under way when the run was abandoned is reported as not reached, yet with the
    // bytes of its file counted.
    EXPECT_EQ(outcomes[0].packages[0].result, PackageResult::NotReached);
    EXPECT_GT(outcomes[0].packages[0].bytes, 0u) << "its file had arrived";
}

} // namespace
} // namespace halvio::test
