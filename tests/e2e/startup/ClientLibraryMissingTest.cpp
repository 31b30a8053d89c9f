// The real maj_kliso.exe on a workstation whose database client library cannot be used: the
// program starts all the same, its first database operation finds the library missing, the log
// says so in the words the clinics know, and the run ends by itself with the window's timed close.
// The library is made unusable where the dynamic loader looks first (LD_LIBRARY_PATH), so the
// program's own lookup by name is what meets it.
#include "ChildProcesses.h"
#include "FirebirdFixtures.h"
#include "StartupFolder.h"

#include "TestFiles.h"

#include "Files.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace halvio;
using namespace halvio::test;

namespace {

using namespace std::chrono_literals;

// Far more than the ten seconds of the timed close: a loaded machine starts slowly.
constexpr std::chrono::milliseconds kRunLimit = 90s;
const std::string kBinaries = std::string(HALVIO_BINARY_DIR) + "/bin/";

// The file of a library as the dynamic loader finds it for this process, through one of its symbols.
std::string libraryFile(const char* name, const char* symbol) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw std::runtime_error(std::string("no ") + name + " on this machine");
    Dl_info info{};
    if (dladdr(dlsym(library, symbol), &info) == 0 || !info.dli_fname)
        throw std::runtime_error(std::string("no file for ") + name);
    return info.dli_fname;
}

// The updater's environment with `libraries` searched first for libraries.
std::vector<std::string> environmentWith(const std::string& libraries) {
    std::vector<std::string> environment;
    for (std::string& variable : cleanEnvironment({"QT_QPA_PLATFORM=offscreen"}))
        if (variable.rfind("LD_LIBRARY_PATH=", 0) != 0)
            environment.push_back(std::move(variable));
    environment.push_back("LD_LIBRARY_PATH=" + libraries);
    return environment;
}

struct UnusableLibrary {
    const char* description;
    // Makes the folder searched first hold what the loader meets under the client library's names.
    void (*prepare)(const TempFolder& libraries);
    // A word of the detail line, which says what the system found.
    const char* detailMentions;
};

// Its description, in the test's listing (and so in the name CTest gives it).
void PrintTo(const UnusableLibrary& library, std::ostream* os) {
    *os << library.description;
}

const UnusableLibrary kUnusableLibraries[] = {
    {"files that are not libraries under both names",
     [](const TempFolder& libraries) {
         platform::writeWholeFile(libraries.file("libfbclient.so.2"), "not a library\n");
         platform::writeWholeFile(libraries.file("libfbclient.so"), "not a library\n");
     },
     "libfbclient.so.2"},
    {"a library without the client's entry points under the first name",
     [](const TempFolder& libraries) {
         std::filesystem::create_symlink(libraryFile("libz.so.1", "zlibVersion"),
                                         libraries.file("libfbclient.so.2"));
     },
     "isc_attach_database"},
};

class ClientLibraryMissing : public ::testing::TestWithParam<UnusableLibrary> {
protected:
    // The real updater, copied into a program folder of its own (its log is written beside it).
    std::string installUpdater(const TempFolder& programFolder) const {
        const std::string programFile = programFolder.file("maj_kliso.exe");
        platform::writeWholeFile(programFile, platform::readWholeFile(kBinaries + "maj_kliso.exe"));
        platform::makeExecutable(programFile);
        return programFile;
    }

    pid_t startUpdater(const std::string& programFile, const TempFolder& libraries) {
        SpawnOptions options;
        options.arguments = {programFile};
        options.environment = environmentWith(libraries.path());
        options.workingDirectory = std::filesystem::path(programFile).parent_path().string();
        options.outputFile = programFile + ".output";
        return processes.start(options);
    }

    ChildProcesses processes;
};

} // namespace

TEST_P(ClientLibraryMissing, TheRunLogsTheMissingLibraryAndEndsByItselfWithTheTimedClose) {
    TempFolder programFolder;
    TempFolder libraries;
    GetParam().prepare(libraries);
    // A connection name the run never reaches: without the library nothing is attempted.
    platform::writeWholeFile(programFolder.file("kliso.ini"),
                             "SERVEUR=127.0.0.1/1\r\nDATABASE=/nowhere/kliso.ib\r\n");
    const std::string programFile = installUpdater(programFolder);

    const pid_t updater = startUpdater(programFile, libraries);
    ASSERT_TRUE(processes.waitEnded(updater, kRunLimit)) << "the updater did not end by itself";
    EXPECT_EQ(processes.exitCode(updater), 0) << platform::readWholeFile(programFile + ".output");

    const std::string log = platform::readWholeFile(programFolder.file("maj_kliso.log"));
    const std::string message = "DLL InterBase gds32.dll non trouv\xE9"
                                "e dans le chemin. Veuillez installer InterBase pour utiliser cette "
                                "fonctionnalit\xE9.\r\n";
    EXPECT_NE(log.find(fr("Tentative de connection à votre serveur")), std::string::npos)
        << utf8FromCp1252(log);
    EXPECT_NE(log.find(message), std::string::npos) << utf8FromCp1252(log);
    const std::size_t detail = log.find(fr("Détail : "));
    ASSERT_NE(detail, std::string::npos) << utf8FromCp1252(log);
    EXPECT_NE(log.find(GetParam().detailMentions, detail), std::string::npos) << utf8FromCp1252(log);
    EXPECT_NE(log.find(fr("Echec lors de la connection à votre serveur")), std::string::npos);
    // Not an unexpected error: no crash report, no closing notice of one.
    EXPECT_FALSE(platform::fileExists(programFolder.file("maj_kliso.err")));
    EXPECT_EQ(log.find("erreur inattendue"), std::string::npos) << utf8FromCp1252(log);
}

INSTANTIATE_TEST_SUITE_P(UnusableClientLibraries, ClientLibraryMissing,
                         ::testing::ValuesIn(kUnusableLibraries),
                         [](const auto& info) { return std::to_string(info.index); });

// The second name is looked up when the first cannot be loaded: with the real client library only
// under the development package's name, the run connects to the clinic database.
TEST(ClientLibrarySecondName, TheRunConnectsThroughTheLibraryFoundUnderTheSecondName) {
    StartupFolder folder(mainServer());
    TempFolder libraries;
    platform::writeWholeFile(libraries.file("libfbclient.so.2"), "not a library\n");
    std::filesystem::create_symlink(libraryFile("libfbclient.so.2", "isc_attach_database"),
                                    libraries.file("libfbclient.so"));
    platform::writeWholeFile(folder.programFile(), platform::readWholeFile(kBinaries + "maj_kliso.exe"));
    platform::makeExecutable(folder.programFile());

    ChildProcesses processes;
    SpawnOptions options;
    options.arguments = {folder.programFile()};
    options.environment = environmentWith(libraries.path());
    options.workingDirectory = folder.path();
    const pid_t updater = processes.start(options);

    // The settings row's account is logged once the connection and the self-update check are done.
    const std::string account = "Compte:VX1042";
    std::string log;
    const bool connected = [&] {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (std::chrono::steady_clock::now() < deadline && !processes.hasEnded(updater)) {
            log = readBytesIfAny(folder.file("maj_kliso.log")).value_or("");
            if (log.find(account) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }();
    processes.kill(updater);
    ASSERT_TRUE(connected) << utf8FromCp1252(log);
    EXPECT_NE(log.find(fr("Connecté.")), std::string::npos);
    EXPECT_EQ(log.find("gds32.dll"), std::string::npos);
}
