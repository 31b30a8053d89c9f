// The running program's path, the workstation, the call stack and starting another program on
// Windows.
#include "CallStack.h"
#include "Files.h"
#include "ProgramPath.h"
#include "ProgramStart.h"
#include "TestFolder.h"
#include "Workstation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <process.h>

using namespace halvio::platform;
using halvio::test::readFileBytes;
using halvio::test::TestFolder;

namespace {

// Waits for the started program's report (the program runs on its own; this waits for a file, not
// for a time), at most this long.
constexpr auto kStartedProgramLimit = std::chrono::seconds(60);

// Checks every 50 ms whether the file exists and returns false once kStartedProgramLimit has
// passed.
bool waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kStartedProgramLimit;
    while (!fileExists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Each char is cast to unsigned char before tolower, because Windows-1252 bytes above 0x7F are
// negative as char, and passing a negative value to tolower is undefined.
std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(ProgramWindows, ThePathNamesThisProgramAndItsFolderEndsWithABackslash) {
    const std::string path = programPath();
    EXPECT_TRUE(fileExists(path)) << path;
    // Compared in lower case, so the letter case Windows reports for the path does not matter.
    EXPECT_TRUE(lowered(path).ends_with("\\system_windows_tests.exe")) << path;
    const std::string folder = programFolder();
    EXPECT_TRUE(folder.ends_with("\\")) << folder;
    // The folder already ends in a backslash, and joinPath must not add a second one.
    EXPECT_EQ(joinPath(folder, "system_windows_tests.exe"), path);
    EXPECT_EQ(pathSeparator(), '\\');
    EXPECT_EQ(joinPath("C:\\Halvio", "update"), "C:\\Halvio\\update");
    EXPECT_EQ(folderOf("C:\\Halvio\\update\\halvio.exe"), "C:\\Halvio\\update\\");
}

TEST(ProgramWindows, TheWorkstationIsTheComputersNameAndTheProcessThisOne) {
    const char* computerName = std::getenv("COMPUTERNAME");
    ASSERT_NE(computerName, nullptr);
    // COMPUTERNAME is compared without regard to case.
    EXPECT_EQ(lowered(workstationName()), lowered(computerName));
    EXPECT_EQ(processId(), static_cast<long>(_getpid()));
}

TEST(ProgramWindows, TheCallStackNamesThisProgramsFrames) {
    const std::string stack = callStack();
    EXPECT_TRUE(stack.starts_with("  ")) << stack;
    EXPECT_TRUE(stack.ends_with("\n")) << stack;
    // Frames of this program are expected in the form module name, "+0x", then an offset.
    EXPECT_NE(lowered(stack).find("system_windows_tests.exe+0x"), std::string::npos) << stack;
}

TEST(ProgramWindows, AStartedProgramRunsInTheGivenFolderWithItsArgumentsAndTheStartersId) {
    TestFolder folder;
    const std::string report = folder.path("started.txt");
    // Found in the given folder without ".exe", as the updater names the copy tool.
    ASSERT_TRUE(startProgram("start_probe " + report + " maj_kliso.new maj_kliso.exe", programFolder()));
    ASSERT_TRUE(waitForFile(report));
    // The report gives the working folder without its trailing backslash, so the last character is
    // removed before comparing.
    std::string folderWithoutSeparator = programFolder();
    folderWithoutSeparator.pop_back();
    EXPECT_EQ(readFileBytes(report), "maj_kliso.new maj_kliso.exe\n" + folderWithoutSeparator + "\n" +
                                         std::to_string(processId()) + "\n");

    // By its full path, run in another folder.
    const std::string second = folder.path("second.txt");
    // No arguments follow the report path, so the first line of the report is empty.
    ASSERT_TRUE(startProgram(programFolder() + "start_probe.exe " + second, folder.path()));
    ASSERT_TRUE(waitForFile(second));
    EXPECT_EQ(readFileBytes(second), "\n" + folder.path() + "\n" + std::to_string(processId()) + "\n");
}

TEST(ProgramWindows, AProgramThatIsNotThereIsNotStarted) {
    TestFolder folder;
    // No program named copie exists in the folder, the second command has only blanks, and the
    // third folder does not exist.
    EXPECT_FALSE(startProgram("copie maj_kliso.new maj_kliso.exe", folder.path()));
    EXPECT_FALSE(startProgram("   ", folder.path()));
    EXPECT_FALSE(startProgram("start_probe x", folder.path("absent")));
}
