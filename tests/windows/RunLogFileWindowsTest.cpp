// The run log beside the program on Windows, in a folder whose name has Windows-1252 letters (the
// program folder's path is the system's bytes): lines are appended with CR LF and a full log is
// kept as ".1" when a run starts.
#include "RunLogFile.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

using halvio::platform::RunLogFile;
using halvio::test::readFileBytes;
using halvio::test::TestFolder;
using halvio::test::writeFileBytes;

namespace {
// "yyyy.mm.dd hh:nn:ss " before each line.
constexpr std::size_t kStampLength = 20;
} // namespace

TEST(RunLogFileWindows, AFullLogIsKeptAndANewOneStartedInAWindows1252Folder) {
    TestFolder folder;
    const std::string programFolder = folder.path("Clinique du Parc - M\xE9"
                                                  "decin");
    ASSERT_TRUE(::CreateDirectoryA(programFolder.c_str(), nullptr));
    const std::string path = programFolder + "\\maj_kliso.log";
    const std::string previousRuns(RunLogFile::kSizeLimit, 'x');
    writeFileBytes(path, previousRuns);

    RunLogFile log(path);
    log.startRun("Connect\xE9. Compte:DEMO");
    log.append("T\xE9l\xE9"
               "chargement\r\nfin");

    EXPECT_EQ(readFileBytes(log.previousPath()), previousRuns);
    const std::string written = readFileBytes(path);
    ASSERT_EQ(written.size(), 3 * kStampLength + 21 + 14 + 3 + 3 * 2) << written;
    EXPECT_EQ(written.substr(kStampLength, 23), "Connect\xE9. Compte:DEMO\r\n");
    EXPECT_TRUE(written.ends_with(" fin\r\n")) << written;
}
