// Whole runs of the real Windows updater (the cross-built maj_kliso.exe, its Win32 window) under Wine
// on the test's X server, against the private Firebird server through a test-only gds32.dll that
// forwards to the Linux client, the reference update service on the service hosts built into the
// updater, and a workstation listener.
//
// The Windows programs come from the Windows build: HALVIO_WINDOWS_BIN names the folder that holds
// maj_kliso.exe, copie.exe and window-probe.exe, HALVIO_GDS32_STAND_IN the stand-in gds32.dll
// (scripts/test-windows sets both). Without them the suite says so and skips.
#include "ChildProcesses.h"
#include "ClinicInstallation.h"
#include "Fonction.h"
#include "RunSupport.h"
#include "ServiceOnLoopback.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"
#include "Windows1252.h"
#include "WorkstationListener.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace halvio::test {
namespace {

namespace fs = std::filesystem;

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The Windows programs and a Wine prefix for the whole suite (making one takes about 12 s).
class WindowsPrograms {
public:
    static WindowsPrograms& get() {
        static WindowsPrograms programs;
        return programs;
    }

    bool available() const { return !m_why.empty() ? false : true; }
    const std::string& why() const { return m_why; }
    std::string program(const std::string& name) const { return m_bin + "/" + name; }
    const std::string& standIn() const { return m_standIn; }
    std::vector<std::string> wineEnvironment() const {
        return {"WINEPREFIX=" + m_prefix.path(), "WINEDEBUG=-all",
                // No .NET or Gecko installers, no debugger dialog on a crash.
                "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d"};
    }

private:
    WindowsPrograms()
        : m_bin(environmentValue("HALVIO_WINDOWS_BIN")),
          m_standIn(environmentValue("HALVIO_GDS32_STAND_IN")) {
        if (m_bin.empty() || m_standIn.empty()) {
            m_why = "HALVIO_WINDOWS_BIN and HALVIO_GDS32_STAND_IN name no Windows build "
                    "(scripts/test-windows sets them)";
            return;
        }
        for (const std::string& file :
             {program("maj_kliso.exe"), program("copie.exe"), program("window-probe.exe"), m_standIn})
            if (!fs::exists(file)) {
                m_why = file + " is missing";
                return;
            }
    }

public:
    // Makes the prefix the first time, then starts the updater once on its own (no client library:
    // it ends by itself) and lets every program of the prefix end by itself: the first program of a
    // new prefix finishes Wine's own set-up, and its first window is not created. False when the
    // prefix could not be made.
    bool prefixMade() {
        if (!m_prefixMade) {
            ChildProcesses processes;
            const VirtualDisplay display(processes);
            const std::vector<std::string> environment = display.environmentFor(wineEnvironment());
            m_prefixMade = processes.run({"/usr/bin/wineboot", "--init"}, environment, 180s).finished;
            processes.run({"/usr/bin/wineserver", "-w"}, environment, 60s);
            TempFolder alone;
            std::filesystem::copy_file(program("maj_kliso.exe"), alone.file("maj_kliso.exe"));
            processes.run({"/usr/bin/wine", alone.file("maj_kliso.exe")}, environment, 120s);
            processes.run({"/usr/bin/wineserver", "-w"}, environment, 60s);
        }
        return m_prefixMade;
    }

    // Ends every program of the prefix and its wineserver, so that the next one starts on the next
    // test's display.
    void stopWineServer() const {
        ChildProcesses processes;
        processes.run({"/usr/bin/wineserver", "-k"}, cleanEnvironment(wineEnvironment()), 30s);
        processes.run({"/usr/bin/wineserver", "-w"}, cleanEnvironment(wineEnvironment()), 30s);
    }

private:
    ~WindowsPrograms() { stopWineServer(); }

    std::string m_bin;
    std::string m_standIn;
    TempFolder m_prefix;
    bool m_prefixMade = false;
    std::string m_why;
};

std::string runLog(const ClinicInstallation& clinic) {
    return readBytesIfAny(clinic.inProgramFolder("maj_kliso.log")).value_or("");
}

class WindowsRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!programs().available())
            GTEST_SKIP() << programs().why();
        ASSERT_TRUE(programs().prefixMade()) << "wineboot did not make the Wine prefix";
        // Made after the prefix: a display that was there while the prefix was being made does not
        // get the first program's window.
        display.emplace(processes);
    }
    void TearDown() override {
        if (programs().available())
            programs().stopWineServer();
    }

    static WindowsPrograms& programs() { return WindowsPrograms::get(); }

    // The Windows updater in the clinic's program folder, with the client library beside it or not.
    std::unique_ptr<ClinicInstallation> install(const ClinicRows& rows, bool withClientLibrary = true) {
        auto clinic = std::make_unique<ClinicInstallation>(rows, programs().program("maj_kliso.exe"));
        if (withClientLibrary)
            fs::copy_file(programs().standIn(), clinic->inProgramFolder("gds32.dll"));
        return clinic;
    }

    pid_t start(const ClinicInstallation& clinic) {
        SpawnOptions options;
        options.arguments = {"/usr/bin/wine", clinic.updater()};
        options.environment = display->environmentFor(programs().wineEnvironment());
        options.workingDirectory = clinic.otherFolder();
        options.outputFile = clinic.outputFile();
        return processes.start(options);
    }

    // A Windows program of the test in the same prefix and display, run to its end.
    CommandResult probe(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"/usr/bin/wine", programs().program("window-probe.exe")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return processes.run(command, display->environmentFor(programs().wineEnvironment()), 60s);
    }

    // Waits until every program of the prefix has ended (the copy tool and the updater it starts).
    bool wineIdle(std::chrono::milliseconds limit) {
        return processes
            .run({"/usr/bin/wineserver", "-w"}, cleanEnvironment(programs().wineEnvironment()), limit)
            .finished;
    }

    bool waitLogged(const ClinicInstallation& clinic, const std::string& line, pid_t updater) {
        return QTest::qWaitFor(
                   [&] {
                       return runLog(clinic).find(line) != std::string::npos || processes.hasEnded(updater);
                   },
                   static_cast<int>(kRunLimit.count())) &&
               runLog(clinic).find(line) != std::string::npos;
    }

    ChildProcesses processes;
    std::optional<VirtualDisplay> display;
};

TEST_F(WindowsRun, WithoutTheClientLibraryTheRunSaysSoAndEndsByItself) {
    auto clinic = install(exampleClinic(), false);
    const pid_t updater = start(*clinic);
    ASSERT_TRUE(processes.waitEnded(updater, kRunLimit)) << "the updater waited" << runLog(*clinic);
    EXPECT_EQ(processes.exitCode(updater), 0);
    EXPECT_NE(runLog(*clinic).find("DLL InterBase gds32.dll non trouv\xE9"
                                   "e dans le chemin. Veuillez installer InterBase pour utiliser cette "
                                   "fonctionnalit\xE9."),
              std::string::npos)
        << runLog(*clinic);
    EXPECT_FALSE(readBytesIfAny(clinic->inProgramFolder("maj_kliso.err")));
}

// A run of a clinic whose service offers nothing new, in its countdown: what is left to see is how it
// ends.
class WindowsRunConnected : public WindowsRun {
protected:
    void SetUp() override {
        WindowsRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        clinic = install(exampleClinic());
        catalog.setClient("C1234", {"Clinique du Parc", "15", "47", {}});
        service.emplace(catalog);
        updater = start(*clinic);
        ASSERT_TRUE(waitLogged(*clinic, fr("Connecté."), updater)) << runLog(*clinic);
    }

    TempFolder serviceRoot;
    std::unique_ptr<ClinicInstallation> clinic;
    ServiceCatalog catalog{serviceRoot.path()};
    std::optional<ServiceOnLoopback> service;
    pid_t updater = 0;
};

TEST_F(WindowsRunConnected, AbandonnerEndsTheProgramAndIsLogged) {
    const CommandResult pressed = probe({"press", "Abandonner"});
    ASSERT_TRUE(pressed.finished && pressed.exitCode == 0) << pressed.output;
    ASSERT_TRUE(processes.waitEnded(updater, 30s)) << "Abandonner did not end the program" << runLog(*clinic);
    // ExitProcess ends a Windows program with the code given. Under Wine, the Linux threads that the
    // stand-in's Firebird client started keep the process until wineserver kills it (137): the
    // program's own exit code cannot be seen here, only that it ended, and how.
    EXPECT_TRUE(processes.exitCode(updater) == 0 || processes.exitCode(updater) == 137)
        << readBytesIfAny(clinic->outputFile()).value_or("");
    EXPECT_NE(runLog(*clinic).find(fr("Mise à jour abandonnée par l'utilisateur.")), std::string::npos)
        << runLog(*clinic);
    EXPECT_TRUE(service->reports().empty()) << "the countdown went on after Abandonner";
}

// The session ends (wineboot's end of session asks every window, then tells it): the run ends as
// "Abandonner" ends it, and says why.
TEST_F(WindowsRunConnected, TheSessionsEndEndsTheRunAsAbandoned) {
    const CommandResult ended = processes.run({"/usr/bin/wine", "wineboot", "--end-session"},
                                              display->environmentFor(programs().wineEnvironment()), 60s);
    ASSERT_TRUE(ended.finished) << ended.output;
    ASSERT_TRUE(processes.waitEnded(updater, 30s))
        << "the session's end did not end the program" << runLog(*clinic);
    EXPECT_NE(runLog(*clinic).find(fr("Mise à jour abandonnée : la session du poste se termine.")),
              std::string::npos)
        << runLog(*clinic);
    EXPECT_NE(runLog(*clinic).find(fr("===== Fin de la mise à jour : abandonnée.")), std::string::npos)
        << runLog(*clinic);
    EXPECT_TRUE(service->reports().empty()) << "the countdown went on after the session's end";
}

// MAJ_KLISO replaces the running updater through copie.exe: Wine, like Windows, refuses to replace a
// running program file, so the copy tool must wait for the updater to end.
TEST_F(WindowsRun, ASelfUpdateThroughTheCopyToolReplacesTheRunningUpdater) {
    TempFolder serviceRoot;
    auto clinic = install(exampleClinic());
    // A newer updater: the same program with a few bytes after it, which Windows leaves alone.
    const std::string newer = readBytesIfAny(programs().program("maj_kliso.exe")).value() + "newer updater";
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient("C1234", {"Clinique du Parc", "15", "47", {}});
    catalog.publish("COPIE", "2024.01.10 10:00:00", "Outil de copie",
                    readBytesIfAny(programs().program("copie.exe")).value());
    catalog.publish("MAJ_KLISO", "2024.01.10 10:00:00", fr("Programme de mise à jour"), newer);
    ServiceOnLoopback service(catalog);

    const pid_t updater = start(*clinic);
    ASSERT_TRUE(processes.waitEnded(updater, kRunLimit)) << runLog(*clinic) << service.log();
    EXPECT_EQ(processes.exitCode(updater), 0);
    // The copy tool replaces it once it has ended, and starts the new one, which runs to its end.
    ASSERT_TRUE(wineIdle(kRunLimit)) << runLog(*clinic);
    EXPECT_EQ(readBytesIfAny(clinic->updater()), newer);
    EXPECT_FALSE(readBytesIfAny(clinic->inProgramFolder("maj_kliso.retour")))
        << "the new updater was put back";
    const std::string log = runLog(*clinic);
    const std::string started = fr("===== Démarrage de la mise à jour par internet");
    const size_t first = log.find(started);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(started, first + 1), std::string::npos) << "the new updater did not run" << log;
    EXPECT_EQ(clinic->value("select count(*) from maj where nom in ('COPIE', 'MAJ_KLISO')"), "2");
}

TEST_F(WindowsRun, AWholeUpdateRunsUnderWineAndTheWindowEndsByItself) {
    TempFolder serviceRoot;
    tools::WorkstationListener workstation({{"127.0.0.1", 0}}, {});
    workstation.start();
    ClinicRows rows = exampleClinic();
    rows.workstations = {{"127.0.0.1", std::to_string(workstation.boundAddresses().at(0).port)}};
    auto clinic = install(rows);

    const std::string halvio = programBytes("halvio");
    const std::string script = "update md set titre='Dre Vigneault' where id=2\r\n"
                               "insert into site (id, nom) values (3, 'Annexe Nord')\r\n";
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient("C1234",
                      {fr("Clinique du Parc Émilie"), "15", "47", {"update md set actif=1 where id=2"}});
    catalog.publish("UPDATEDIAG", "2024.01.10 10:00:00", fr("Renumérotation des diagnostics"), "diag");
    catalog.publish("SQL_CLINIQUE", "2024.01.10 10:00:00", fr("Mise à jour de l'assurance"), script);
    catalog.publish("HALVIO", "2024.01.10 10:00:00", "Nouvelle version du programme", halvio);
    ServiceOnLoopback service(catalog);

    const pid_t updater = start(*clinic);
    // HALVIO_WINDOW_SCREENSHOT, when set, names a PNG for a picture of the window in the middle of the
    // transfer (the README's).
    const std::string screenshot = environmentValue("HALVIO_WINDOW_SCREENSHOT");
    if (!screenshot.empty() && waitLogged(*clinic, "Transfert de SQL_CLINIQUE", updater))
        processes.run({"/usr/bin/import", "-display", display->name(), "-window", "root", screenshot},
                      cleanEnvironment({}), 30s);
    ASSERT_TRUE(processes.waitEnded(updater, kRunLimit))
        << "the updater did not end by itself" << clinic->diagnostics() << runLog(*clinic) << service.log();
    EXPECT_EQ(processes.exitCode(updater), 0) << clinic->diagnostics();
    EXPECT_FALSE(readBytesIfAny(clinic->inProgramFolder("maj_kliso.err"))) << clinic->diagnostics();

    // The report, byte for byte as the Linux updater sends it; the packages, in name order.
    ASSERT_EQ(service.reports().size(), 1u) << service.log();
    EXPECT_EQ(service.reports().front(), expectedReportBody(rows, QDate::currentDate()));
    EXPECT_EQ(traffic(service.requests("GET")),
              (std::vector<std::string>{"GET /kliso/update/halvio.zip 200 at office",
                                        "GET /kliso/update/sql_clinique.zip 200 at office",
                                        "GET /kliso/update/updatediag.zip 200 at office"}));

    // Settings with an accent, the reply's statement, the script, the program file, DIAG.
    EXPECT_EQ(clinic->value("select nomx from setup"), fr("Clinique du Parc Émilie"));
    EXPECT_EQ(clinic->value("select actif from md where id=2"), "1");
    EXPECT_EQ(Trimmed(clinic->value("select titre from md where id=2")), "Dre Vigneault");
    EXPECT_EQ(clinic->value("select nom from site where id=3"), "Annexe Nord");
    EXPECT_EQ(readBytesIfAny(clinic->inProgramFolder("update/halvio.exe")), halvio);
    EXPECT_EQ(clinic->value("select count(*) from diag where id is null or id < 0"), "0");
    EXPECT_EQ(clinic->value("select count(*) from maj where nom in ('HALVIO', 'SQL_CLINIQUE', 'UPDATEDIAG')"),
              "3");
    EXPECT_EQ(workstation.calls().size(), 1u) << "the workstation was not told of the new program";
    EXPECT_TRUE(clinic->setupMaj().isValid()) << "SETUP.MAJ not stamped";
    EXPECT_NE(runLog(*clinic).find(fr("===== Fin de la mise à jour : terminée.")), std::string::npos)
        << runLog(*clinic);
}

} // namespace
} // namespace halvio::test
