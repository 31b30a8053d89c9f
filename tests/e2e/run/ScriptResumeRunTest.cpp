// The real updater stopped again and again inside one long database script, each time in another
// way ("Abandonner" clicked, the process killed, the clinic's Firebird server killed and started
// again, a record held by another workstation past the wait), each stop followed by another run:
// after every stop each statement that ran has taken effect once and no other has, and the run
// that is left to end applies the rest, so that every statement has taken effect exactly once.
#include "ChildProcesses.h"
#include "ClinicInstallation.h"
#include "FirebirdFixtures.h"
#include "RunSupport.h"
#include "ServiceOnLoopback.h"
#include "TextLines.h"
#include "UpdaterRun.h"
#include "VirtualDisplay.h"
#include "Windows1252.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <thread>

namespace halvio::test {
namespace {

// Enough statements for the script to last several seconds, so that each stop point is caught.
constexpr int kLines = 3000;
// Line 1 adds a table, line 2 a counter row in MD; from line 3 on, each hundredth line adds one to
// the counter and every other line L inserts the row L: both show how many times each statement
// took effect.
bool isCounterLine(int line) {
    return line % 100 == 0;
}
std::string journalScript() {
    std::string text = "create table JOURNAL (N integer not null, T varchar(40))\r\n"
                       "insert into md (id, actif) values (99, 0)\r\n";
    for (int line = 3; line <= kLines; ++line)
        text += isCounterLine(line) ? std::string("update md set actif = actif + 1 where id = 99\r\n")
                                    : "insert into JOURNAL (N, T) values (" + std::to_string(line) + ", '" +
                                          fr("ligne n° ") + std::to_string(line) + "')\r\n";
    return text;
}
// The rows of JOURNAL ("count, distinct, min, max, distinct texts") and the counter once the lines up
// to `done` took effect once each.
std::vector<std::vector<std::string>> effectOfLines(int done) {
    int rows = 0, counter = 0, first = 0, last = 0;
    for (int line = 3; line <= done; ++line) {
        if (isCounterLine(line)) {
            ++counter;
            continue;
        }
        ++rows;
        first = first == 0 ? line : first;
        last = line;
    }
    const std::string n = std::to_string(rows);
    return {
        {n, n, std::to_string(first), std::to_string(last), n, done >= 2 ? std::to_string(counter) : "-1"}};
}

// "Abandonner" in the window's own coordinates: Panel4 under the 40-pixel header, the button at
// (508, 6) in it, 113 by 31.
constexpr int kAbandonnerX = 508 + 56;
constexpr int kAbandonnerY = 40 + 6 + 15;

// A Firebird server of the test's own (scripts/firebird-server), which it can kill and start again
// without disturbing the servers the other suites share.
class OwnFirebirdServer {
public:
    explicit OwnFirebirdServer(ChildProcesses& processes)
        : m_processes(processes), m_password(mainServer().password) {
        m_port = freePort();
        start();
    }
    ~OwnFirebirdServer() {
        m_processes.run({script(), "stop", m_root.file("root")}, cleanEnvironment({}),
                        std::chrono::seconds(20));
    }
    FirebirdServer server() const { return {"127.0.0.1/" + std::to_string(m_port), m_password}; }

    void start() {
        const CommandResult started =
            m_processes.run({script(), "start", m_root.file("root"), std::to_string(m_port), m_password},
                            cleanEnvironment({}), std::chrono::seconds(60));
        if (!started.finished || started.exitCode != 0)
            throw std::runtime_error("the test's own Firebird server did not start: " + started.output);
    }
    // As a crash would: no chance to close anything.
    void kill() {
        std::ifstream pidFile(m_root.file("root/server.pid"));
        pid_t pid = 0;
        pidFile >> pid;
        if (pid <= 0)
            throw std::runtime_error("no server.pid");
        m_processes.kill(pid);
        // The server is the test's child once its starter has ended: reaped here, so that the start
        // again does not take it for a server still running.
        (void)m_processes.waitEnded(pid, std::chrono::seconds(20));
    }

private:
    static std::string script() { return std::string(HALVIO_SOURCE_DIR) + "/scripts/firebird-server"; }
    static int freePort() {
        for (int port = 23050; port < 23150; ++port) {
            if (!someoneListensOn("127.0.0.1", port))
                return port;
        }
        throw std::runtime_error("no free port for the test's own Firebird server");
    }

    ChildProcesses& m_processes;
    // The password the updater tries first, as the main server's.
    std::string m_password;
    TempFolder m_root;
    int m_port = 0;
};

enum class Stop { Abandonner, Killed, Terminated, ServerKilled, HeldRecord };

struct StopPoint {
    Stop stop;
    int line; // the stop comes once this many lines are done
    const char* what;
};

class ScriptResumeRun : public ::testing::Test {
protected:
    ScriptResumeRun()
        : server(processes),
          clinic(exampleClinic(), HALVIO_BINARY_DIR "/bin/maj_kliso.exe", server.server()) {}

    // The last line the updater has committed, as another workstation reads it; 0 before the table.
    int linesDone() {
        try {
            const std::string value = clinic.value("select LIGNE from MAJ_SCRIPT where NOM = 'SQL_JOURNAL'");
            return value == "<none>" ? 0 : std::stoi(value);
        } catch (const std::exception&) {
            return 0;
        }
    }

    // What the statements done so far must have left, and nothing else: each row once, those of the
    // lines done and no other.
    void expectExactlyTheLinesDone(const std::string& when) {
        const int done = linesDone();
        EXPECT_EQ(
            clinic.query("select count(*), count(distinct N), coalesce(min(N), 0), coalesce(max(N), 0), "
                         "count(distinct T), (select coalesce(max(actif), -1) from md where id = 99) "
                         "from JOURNAL"),
            effectOfLines(done))
            << when << ": lines done " << done << clinic.diagnostics();
    }

    std::string runLog() const {
        return readBytesIfAny(clinic.inProgramFolder("maj_kliso.log")).value_or("");
    }
    // Lines of the run log that hold the text, the runs' outcome lines left out (a failed run's
    // outcome line repeats its cause).
    size_t occurrences(const std::string& text) const {
        size_t count = 0;
        for (const std::string& line : splitLines(runLog()))
            if (line.find(text) != std::string::npos &&
                line.find(fr("===== Fin de la mise à jour")) == std::string::npos)
                ++count;
        return count;
    }

    ChildProcesses processes;
    VirtualDisplay display{processes};
    OwnFirebirdServer server;
    ClinicInstallation clinic;
    TempFolder serviceRoot;
};

TEST_F(ScriptResumeRun, EachStatementTakesEffectOnceWhereverTheRunsStopInsideALongScript) {
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient("C1234", {"Clinique du Parc", "15", "47", {}});
    catalog.publish("SQL_JOURNAL", "2024.01.10 10:00:00", "Journal", journalScript());
    ServiceOnLoopback service(catalog);

    const std::vector<StopPoint> stops{
        {Stop::Killed, 2, "killed right after the DDL line"},
        {Stop::Abandonner, 400, "Abandonner clicked"},
        {Stop::Killed, 900, "killed"},
        {Stop::Terminated, 1200, "SIGTERM: the workstation's session ends"},
        {Stop::ServerKilled, 1500, "the Firebird server killed and started again"},
        {Stop::Abandonner, 2100, "Abandonner clicked again"},
        {Stop::HeldRecord, 2200, "a row held by another workstation past the wait"},
    };
    std::optional<OtherConnection> workstation;
    for (const StopPoint& stop : stops) {
        SCOPED_TRACE(stop.what);
        if (stop.stop == Stop::HeldRecord) {
            // The clinic program has the counter row in editing, and keeps it past the wait.
            ASSERT_TRUE(isCounterLine(stop.line));
            workstation.emplace(clinic.clinicDatabase(), server.server().password);
            workstation->execute("update md set titre = 'autre poste' where id = 99");
        }
        UpdaterRun run(processes, clinic, display.name());
        const auto running = [&] { return run.isRunning(); };
        const int target = stop.stop == Stop::HeldRecord ? stop.line - 1 : stop.line;
        ASSERT_TRUE(QTest::qWaitFor([&] { return linesDone() >= target || !run.isRunning(); },
                                    static_cast<int>(kRunLimit.count())))
            << "lines done: " << linesDone() << display.state() << clinic.diagnostics()
            << "\n--- run log ---\n"
            << runLog();
        ASSERT_TRUE(run.isRunning()) << "the run ended before the stop point" << clinic.diagnostics();

        switch (stop.stop) {
        case Stop::Killed:
            processes.kill(run.pid());
            ASSERT_TRUE(run.waitEnded(kRunLimit));
            break;
        case Stop::Abandonner:
            ASSERT_TRUE(display.clickInWindowOf(run.pid(), kAbandonnerX, kAbandonnerY, kDialogLimit))
                << display.state();
            ASSERT_TRUE(run.waitEnded(std::chrono::seconds(30)))
                << "Abandonner did not end it" << display.state();
            EXPECT_EQ(run.exitCode(), 0);
            EXPECT_EQ(clinic.value("select count(*) from MAJ_VERROU"), "0") << "the lock was released";
            break;
        case Stop::Terminated:
            ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
            ASSERT_TRUE(run.waitEnded(std::chrono::seconds(30)))
                << "SIGTERM did not end it" << display.state();
            EXPECT_EQ(run.exitCode(), 0);
            EXPECT_EQ(occurrences(fr("Mise à jour abandonnée : la session du poste se termine.")), 1u)
                << runLog();
            EXPECT_EQ(clinic.value("select count(*) from MAJ_VERROU"), "0") << "the lock was released";
            break;
        case Stop::ServerKilled:
            server.kill();
            // The package stops with its notice; no crash report, and the window closes once answered.
            ASSERT_TRUE(display.pressReturnIn("maj_kliso", running, kDialogLimit))
                << "no box with the lost connection" << display.state() << clinic.diagnostics();
            ASSERT_TRUE(display.pressReturnIn("Vantorix  Attention!", running, kDialogLimit))
                << "no notice" << display.state();
            ASSERT_TRUE(run.waitEnded(kRunLimit)) << display.state();
            EXPECT_EQ(run.exitCode(), 0);
            EXPECT_FALSE(readBytesIfAny(clinic.inProgramFolder("maj_kliso.err"))) << clinic.diagnostics();
            EXPECT_EQ(occurrences(
                          fr("La connexion à la base de données a été perdue pendant le script SQL_JOURNAL")),
                      1u)
                << runLog();
            server.start();
            break;
        case Stop::HeldRecord:
            // The wait (60 s) runs out: the run ends with its notice, the line not applied.
            ASSERT_TRUE(display.pressReturnIn("Vantorix  Attention!", running, std::chrono::seconds(150)))
                << "no notice of the locked record" << display.state() << clinic.diagnostics();
            ASSERT_TRUE(run.waitEnded(kRunLimit)) << display.state();
            EXPECT_EQ(linesDone(), stop.line - 1);
            workstation->rollback();
            workstation.reset();
            break;
        }
        expectExactlyTheLinesDone(stop.what);
        EXPECT_EQ(clinic.value("select count(*) from maj where nom = 'SQL_JOURNAL'"), "0");
        EXPECT_EQ(occurrences(fr("Instruction refusée par le serveur")), 0u) << runLog();
        // A run that died leaves its installation lock to run out (2 minutes, InstallationLockTest);
        // the test knows it is dead and frees the next run from that wait.
        clinic.execute({"delete from MAJ_VERROU"});
    }

    UpdaterRun run(processes, clinic, display.name());
    ASSERT_TRUE(run.waitEnded(kRunLimit)) << "the updater did not end by itself" << clinic.diagnostics();
    EXPECT_EQ(run.exitCode(), 0) << clinic.diagnostics();
    expectExactlyTheLinesDone("at the end");
    EXPECT_EQ(linesDone(), kLines);
    EXPECT_EQ(clinic.value("select T from JOURNAL where N = 1234"), fr("ligne n° 1234"));
    EXPECT_EQ(clinic.value("select count(*) from maj where nom = 'SQL_JOURNAL'"), "1");
    EXPECT_GE(secondsBetween(run.started(), clinic.setupMaj()), -1.0) << "the complete run is stamped";
    // Every run after the first took up the script where the one before had left it.
    EXPECT_EQ(occurrences(fr("Reprise du script SQL_JOURNAL à l'instruction ")), stops.size()) << runLog();
    EXPECT_EQ(occurrences(fr("Instruction refusée par le serveur")), 0u) << runLog();
}

} // namespace
} // namespace halvio::test
