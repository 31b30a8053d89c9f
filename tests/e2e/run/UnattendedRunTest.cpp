// Runs of the real updater that fail with nobody at the workstation: every box and notice closes by
// itself, the program ends by itself, and the installation lock is released before the first notice,
// so that another workstation can install while it is on screen.
#include "ChildProcesses.h"
#include "ClinicInstallation.h"
#include "ReadOnlyFolder.h"
#include "RunSupport.h"
#include "ServiceOnLoopback.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "UpdaterRun.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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
    std::string logged; // a line of the run log that says what went wrong, and why (UTF-8)
    std::vector<std::string> environment = {};
    // The whole program folder cannot be written, not even update/: the run log goes to the
    // temporary folder.
    bool programFolderReadOnly = false;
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
    if (failing.programFolderReadOnly && !SmallDisk::available())
        GTEST_SKIP() << "needs root to mount the program folder read-only";
    ChildProcesses processes;
    TempFolder serviceRoot;
    TempFolder temporary;
    ClinicInstallation clinic(exampleClinic(), failing.updater);
    if (failing.breakClinic)
        failing.breakClinic(clinic);
    std::optional<ReadOnlyFolder> readOnly;
    if (failing.programFolderReadOnly) {
        std::filesystem::create_directories(temporary.file("inscriptible"));
        readOnly.emplace(clinic.programFolder(), temporary.file("inscriptible"));
    }
    const std::string logFile = failing.programFolderReadOnly ? temporary.file("maj_kliso.log")
                                                              : clinic.inProgramFolder("maj_kliso.log");
    const auto logText = [&] { return utf8FromCp1252(readBytesIfAny(logFile).value_or("")); };
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient("C1234", {"Clinique du Parc", "15", "47", {}});
    failing.publish(catalog);
    std::optional<ServiceOnLoopback> service;
    if (failing.serviceAnswers)
        service.emplace(catalog);

    // Offscreen: nobody can answer anything.
    std::vector<std::string> environment = failing.environment;
    environment.push_back("TMPDIR=" + temporary.path());
    UpdaterRun run(processes, clinic, {}, environment);
    ASSERT_TRUE(run.waitEnded(kUnattendedLimit))
        << "the run waited for someone" << clinic.diagnostics() << (service ? service->log() : "");
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_NE(logText().find(failing.logged), std::string::npos) << logText();
    if (failing.programFolderReadOnly) {
        EXPECT_EQ(logText().find(" Journal enregistré dans " + logFile + " : le dossier du programme " +
                                 clinic.programFolder()),
                  std::string("yyyy.mm.dd hh:nn:ss").size())
            << "the first line says where the log is, and why";
    }
    EXPECT_FALSE(readBytesIfAny(clinic.inProgramFolder("maj_kliso.err"))) << clinic.diagnostics();
    EXPECT_FALSE(readBytesIfAny(temporary.file("maj_kliso.err")))
        << "a cause the clinic reads is no crash: "
        << readBytesIfAny(temporary.file("maj_kliso.err")).value_or("");
    if (!failing.breakClinic) {
        EXPECT_EQ(clinic.value("select maj from setup"), "2004.05.11 14:03:22")
            << "a failed run stamped SETUP";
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
        FailingRun{"ServiceUnreachable", [](ServiceCatalog&) {}, false,
                   HALVIO_BINARY_DIR "/bin/maj_kliso.exe", nullptr,
                   "Tentative de connection à Vantorix 127.0.0.3:18080 : échec, "},
        FailingRun{
            "PackageMissing",
            [](ServiceCatalog& catalog) { catalog.announce("GABARITS", "2024.01.10 10:00:00", "Lettres"); },
            true, HALVIO_BINARY_DIR "/bin/maj_kliso.exe", nullptr, "gabarits.zip : échec, HTTP/1.1 404"},
        FailingRun{"DamagedArchive",
                   [](ServiceCatalog& catalog) {
                       catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres",
                                       "autre-mot-de-passe");
                   },
                   true, HALVIO_BINARY_DIR "/bin/maj_kliso.exe", nullptr, "Le paquet GABARITS est endommagé"},
        FailingRun{"UnsignedReplyRefused",
                   [](ServiceCatalog& catalog) {
                       catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres");
                   },
                   true, kSignedUpdater, nullptr,
                   "Aucune mise à jour n'a été installée. Fermeture dans 10 secondes."},
        FailingRun{"ClinicDatabaseRefused", [](ServiceCatalog&) {}, true,
                   HALVIO_BINARY_DIR "/bin/maj_kliso.exe",
                   [](ClinicInstallation& clinic) {
                       writeBytes(clinic.inProgramFolder("kliso.ini"),
                                  "SERVEUR=\r\nDATABASE=" + clinic.otherFolder() + "/absente.ib\r\n");
                   },
                   "Echec lors de la connection à votre serveur"},
        FailingRun{"ProxyPortNotANumber",
                   [](ServiceCatalog&) {},
                   false,
                   HALVIO_BINARY_DIR "/bin/maj_kliso.exe",
                   nullptr,
                   "Port du proxy incorrect : 'abc' n'est pas un numéro de port correct",
                   {"http_proxy=127.0.0.1:abc"}},
        FailingRun{"ProgramFolderReadOnly",
                   [](ServiceCatalog& catalog) {
                       catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres");
                   },
                   true,
                   HALVIO_BINARY_DIR "/bin/maj_kliso.exe",
                   nullptr,
                   "Fin de la mise à jour : échec, Le dossier du programme ne peut pas être écrit",
                   {},
                   true}),
    [](const ::testing::TestParamInfo<FailingRun>& info) { return std::string(info.param.name); });

// A run that fails on a damaged package, and waits until its notices are on screen.
class DamagedPackageOnScreen : public ::testing::Test {
protected:
    DamagedPackageOnScreen() {
        catalog.setClient("C1234", {"Clinique du Parc", "15", "47", {}});
        catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres", "autre-mot-de-passe");
    }

    // Returns once the run logged the failure; the run still runs, its notices on screen.
    void waitForTheNotices(UpdaterRun& run) {
        const auto failureLogged = [&] {
            return runLog(clinic).find("Le paquet GABARITS est endommagé") != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (!failureLogged() && run.isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(failureLogged()) << runLog(clinic) << clinic.diagnostics();
        ASSERT_TRUE(run.isRunning()) << "the run ended before its notices";
    }

    ChildProcesses processes;
    TempFolder serviceRoot;
    ClinicInstallation clinic{exampleClinic()};
    ServiceCatalog catalog{serviceRoot.path()};
    ServiceOnLoopback service{catalog};
};

// A first workstation fails on a damaged package; while its notices are on screen, a second one
// installs the mended package: the first released the clinic-wide lock before telling anybody.
TEST_F(DamagedPackageOnScreen, ASecondWorkstationInstallsMeanwhile) {
    UpdaterRun first(processes, clinic);
    ASSERT_NO_FATAL_FAILURE(waitForTheNotices(first));

    // The package mended: the same offer, a readable archive.
    catalog.withdraw("GABARITS");
    catalog.publish("GABARITS", "2024.01.10 10:00:00", "Lettres", "lettres");
    UpdaterRun second(processes, clinic);
    const auto installed = [&] {
        return clinic.value("select count(*) from maj where nom = 'GABARITS'") == "1";
    };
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

// The workstation's session ends (SIGTERM) while a failed run's notice is on screen: the run ends at
// once as "Abandonner" ends it, without waiting for the notice to close by itself.
TEST_F(DamagedPackageOnScreen, SigtermEndsTheRunAsAbandoned) {
    UpdaterRun run(processes, clinic);
    ASSERT_NO_FATAL_FAILURE(waitForTheNotices(run));

    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    // Far less than a notice's own 30 seconds.
    ASSERT_TRUE(run.waitEnded(10s)) << "the run waited for its notice" << runLog(clinic);
    EXPECT_EQ(run.exitCode(), 0);
    const std::string log = runLog(clinic);
    EXPECT_NE(log.find("Mise à jour abandonnée : la session du poste se termine."), std::string::npos) << log;
    EXPECT_NE(log.find("===== Fin de la mise à jour : abandonnée."), std::string::npos) << log;
    EXPECT_EQ(clinic.value("select count(*) from maj_verrou"), "0");
    EXPECT_FALSE(readBytesIfAny(clinic.inProgramFolder("maj_kliso.err"))) << clinic.diagnostics();
}

} // namespace
} // namespace halvio::test
