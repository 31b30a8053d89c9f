// Runs of the real updater that fail with nobody at the workstation: every box and notice closes by
// itself, the program ends by itself, and the installation lock is released before the first notice,
// so that another workstation can install while it is on screen.
#include "ChildProcesses.h"
#include "ClinicInstallation.h"
#include "RunSupport.h"
#include "ServiceOnLoopback.h"
#include "TestFiles.h"
#include "UpdaterRun.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

namespace halvio::test {
namespace {

// The longest a failed run may show its notices: two boxes and the message dialog, 30 s each, and
// the run itself around them.
constexpr std::chrono::milliseconds kUnattendedLimit = kRunLimit + 90s;
const std::string kSignedUpdater = HALVIO_BINARY_DIR "/bin/signed/maj_kliso.exe";

struct FailingRun {
    const char* name;
    // Publishes what the run meets; nothing when no service answers at all.
    std::function<void(ServiceCatalog&)> publish;
    bool serviceAnswers = true;
    std::string updater = HALVIO_BINARY_DIR "/bin/maj_kliso.exe";
    std::function<void(ClinicInstallation&)> breakClinic = nullptr;
    std::string logged; // a line of the run log that says what went wrong (UTF-8)
};

void PrintTo(const FailingRun& run, std::ostream* out) {
    *out << run.name;
}

std::string runLog(const ClinicInstallation& clinic) {
    return utf8FromCp1252(readBytesIfAny(clinic.inProgramFolder("maj_kliso.log")).value_or(""));
}

class UnattendedRun : public ::testing::TestWithParam<FailingRun> {};

TEST_P(UnattendedRun, EndsByItselfUnstampedWithTheLockReleased) {
    const FailingRun& failing = GetParam();
    ChildProcesses processes;
    TempFolder serviceRoot;
    ClinicInstallation clinic(exampleClinic(), failing.updater);
    if (failing.breakClinic)
        failing.breakClinic(clinic);
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient("C1234", {"Clinique du Parc", "15", "47", {}});
    failing.publish(catalog);
    std::optional<ServiceOnLoopback> service;
    if (failing.serviceAnswers)
        service.emplace(catalog);

    // Offscreen: nobody can answer anything.
    UpdaterRun run(processes, clinic);
    ASSERT_TRUE(run.waitEnded(kUnattendedLimit))
        << "the run waited for someone" << clinic.diagnostics() << (service ? service->log() : "");
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_NE(runLog(clinic).find(failing.logged), std::string::npos) << runLog(clinic);
    EXPECT_FALSE(readBytesIfAny(clinic.inProgramFolder("maj_kliso.err"))) << clinic.diagnostics();
    if (!failing.breakClinic) {
        EXPECT_EQ(clinic.value("select maj from setup"), "2004.05.11 14:03:22") << "a failed run stamped SETUP";
        EXPECT_EQ(clinic.value("select count(*) from rdb$relations where rdb$relation_name = 'MAJ_VERROU'") ==
                              "1"
                      ? clinic.value("select count(*) from maj_verrou")
                      : "0",
                  "0")
            << "the run left its lock behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, UnattendedRun,
    ::testing::Values(
        FailingRun{"ServiceUnreachable", [](ServiceCatalog&) {}, false, HALVIO_BINARY_DIR "/bin/maj_kliso.exe",
                   nullptr, "Impossible de communiquer avec"},
        FailingRun{"PackageMissing",
                   [](ServiceCatalog& catalog) { catalog.announce("GABARITS", "2024.01.10 10:00:00", "Lettres"); },
                   true, HALVIO_BINARY_DIR "/bin/maj_kliso.exe", nullptr, "Impossible de récupérer le fichier"},
        FailingRun{"DamagedArchive",
                   [](ServiceCatalog& catalog) {
                       catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres", "autre-mot-de-passe");
                   },
                   true, HALVIO_BINARY_DIR "/bin/maj_kliso.exe", nullptr, "Le paquet GABARITS est endommagé"},
        FailingRun{"UnsignedReplyRefused",
                   [](ServiceCatalog& catalog) {
                       catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres");
                   },
                   true, kSignedUpdater, nullptr, "Aucune mise à jour n'a été installée. Fermeture dans 10 secondes."},
        FailingRun{"ClinicDatabaseRefused", [](ServiceCatalog&) {}, true, HALVIO_BINARY_DIR "/bin/maj_kliso.exe",
                   [](ClinicInstallation& clinic) {
                       writeBytes(clinic.inProgramFolder("kliso.ini"), "SERVEUR=\r\nDATABASE=" +
                                                                            clinic.otherFolder() + "/absente.ib\r\n");
                   },
                   "Echec lors de la connection à votre serveur"}),
    [](const ::testing::TestParamInfo<FailingRun>& info) { return std::string(info.param.name); });

// A first workstation fails on a damaged package; while its notices are on screen, a second one
// installs the mended package: the first released the clinic-wide lock before telling anybody.
TEST(UnattendedRunLock, ASecondWorkstationInstallsWhileTheFirstOnesNoticeIsOnScreen) {
    ChildProcesses processes;
    TempFolder serviceRoot;
    ClinicInstallation clinic(exampleClinic());
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient("C1234", {"Clinique du Parc", "15", "47", {}});
    catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres", "autre-mot-de-passe");
    ServiceOnLoopback service(catalog);

    UpdaterRun first(processes, clinic);
    const auto failureLogged = [&] { return runLog(clinic).find("Le paquet GABARITS est endommagé") != std::string::npos; };
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!failureLogged() && first.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(failureLogged()) << runLog(clinic) << clinic.diagnostics();
    ASSERT_TRUE(first.isRunning()) << "the first run ended before its notices";

    // The package mended: the same offer, a readable archive.
    catalog.withdraw("GABARITS");
    catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres");
    UpdaterRun second(processes, clinic);
    const auto installed = [&] { return clinic.value("select count(*) from maj where nom = 'GABARITS'") == "1"; };
    const auto secondDeadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!installed() && second.isRunning() && std::chrono::steady_clock::now() < secondDeadline)
        std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(installed()) << runLog(clinic) << clinic.diagnostics() << service.log();
    EXPECT_TRUE(first.isRunning()) << "the first workstation's notice was no longer on screen";

    ASSERT_TRUE(first.waitEnded(kUnattendedLimit)) << "the first run waited for someone";
    ASSERT_TRUE(second.waitEnded(kRunLimit)) << clinic.diagnostics();
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(clinic.setupMaj().isValid());
}

} // namespace
} // namespace halvio::test
