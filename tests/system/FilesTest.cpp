/*
 * Checks the platform file layer against the real file system: modification times under a non-UTC
 * zone, whole-file reads and writes, folders, deletion, execute bits, atomic replacement,
 * FileReplacement's piecewise writing, and readFilePieces. Each test gets a fresh
 * test::TempFolder, and comparing its entries() listing before and after is how the tests prove
 * that no temporary stays beside a target. ParisTime changes the process-wide TZ for the life of a
 * test. The full-disk tests mount a SmallDisk under the folder and skip without root. Error tests
 * require that each SystemError message contain the path it concerns, and for some cases the
 * system's error text.
 */
#include "Files.h"
#include "FileReplacement.h"
#include "SmallDisk.h"
#include "SystemError.h"
#include "SystemTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace halvio;
using namespace halvio::platform;

namespace {

// Local times are checked in a zone that is not UTC, so that a local/UTC mix-up shows.
class ParisTime {
public:
    // Saves any existing TZ, then sets the zone. tzset is needed so the C library rereads TZ
    // before the next local-time conversion.
    ParisTime() {
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz;
        setenv("TZ", "Europe/Paris", 1);
        tzset();
    }
    // Puts back the saved value, or removes TZ if it was absent. tzset must run again so later
    // tests convert in the original zone.
    ~ParisTime() {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty means TZ was unset, which is different from TZ set to an empty string.
    std::optional<std::string> m_saved;
};

// Builds the expected epoch seconds with timegm, which reads the fields as UTC whatever TZ says.
// Years count from 1900 and months from 0, so 2004-03-07 becomes tm_year 104, tm_mon 2.
std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&parts));
}

// Reads the seconds straight from stat, bypassing lastWriteTime, so the test sees what the file
// system stored. EXPECT rather than ASSERT, since ASSERT cannot return a value from this function.
std::int64_t storedSeconds(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

} // namespace

TEST(FileTimes, SetTimeIsStoredAsLocalTimeAndReadsBack) {
    ParisTime paris;
    test::TempFolder folder;
    const std::string file = folder.path("Maj_kliso.new");
    folder.write("Maj_kliso.new", "x");

    struct Case {
        DateTime local;
        std::int64_t utc;
    };
    // Winter 14:05:09 local at UTC+1 is stored as 13:05:09 UTC. Summer 23:59:59 at UTC+2 is stored
    // as 21:59:59. New Year's midnight local falls in the previous UTC year.
    const Case cases[] = {
        {{2004, 3, 7, 14, 5, 9}, utcSeconds(2004, 3, 7, 13, 5, 9)},       // winter, UTC+1
        {{2023, 7, 14, 23, 59, 59}, utcSeconds(2023, 7, 14, 21, 59, 59)}, // summer, UTC+2
        {{2024, 1, 1, 0, 0, 0}, utcSeconds(2023, 12, 31, 23, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DateTimeText(c.local));
        EXPECT_TRUE(setLastWriteTime(file, c.local));
        // The stored value must be the UTC instant, not the local fields read as UTC.
        EXPECT_EQ(storedSeconds(file), c.utc);
        // Reading back through lastWriteTime must give the same local fields that were set.
        EXPECT_EQ(DateTimeText(lastWriteTime(file)), DateTimeText(c.local));
    }
}

TEST(FileTimes, WrittenFileCarriesTheTimeOfWriting) {
    ParisTime paris;
    test::TempFolder folder;
    // before and after bracket the write at whole-second resolution. The converted modification
    // time must fall inside that bracket.
    const std::int64_t before = std::time(nullptr);
    folder.write("copie.exe", "x");
    const std::int64_t after = std::time(nullptr);
    const std::int64_t written = toUnixSeconds(lastWriteTime(folder.path("copie.exe")));
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

TEST(FileTimes, MissingFile) {
    test::TempFolder folder;
    // A missing file is reported differently by the two calls: setLastWriteTime returns false,
    // lastWriteTime throws.
    EXPECT_FALSE(setLastWriteTime(folder.path("none"), DateTime{2004, 3, 7, 14, 5, 9}));
    EXPECT_THROW(lastWriteTime(folder.path("none")), SystemError);
}

TEST(WholeFiles, WriteReplacesTheWholeContentByteForByte) {
    test::TempFolder folder;
    const std::string file = folder.path("kliso.ini");
    writeWholeFile(file, "a first content that is longer than the second\r\n");
    // The (pointer, 11) constructor keeps the embedded NUL and the bytes above 0x7F, which a
    // C-string constructor would cut at the NUL. The content is shorter than the first, so a
    // leftover tail from the first write would show.
    const std::string second("beta=O\r\n\0\xE9\xFF", 11);
    writeWholeFile(file, second);
    EXPECT_EQ(readWholeFile(file), second);
}

TEST(WholeFiles, ReadErrorNamesThePath) {
    test::TempFolder folder;
    const std::string file = folder.path("kliso.ini");
    try {
        readWholeFile(file);
        FAIL() << "no error";
    } catch (const SystemError& error) {
        // The message must contain the full path that failed.
        EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
    }
    // A folder standing at the path is also a read failure.
    createFolder(file);
    EXPECT_THROW(readWholeFile(file), SystemError);
}

TEST(WholeFiles, WriteErrorNamesThePath) {
    test::TempFolder folder;
    // The parent folder "missing" does not exist, so the write cannot create the file.
    const std::string file = folder.path("missing/update.zip");
    try {
        writeWholeFile(file, "x");
        FAIL() << "no error";
    } catch (const SystemError& error) {
        EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
    }
}

TEST(Folders, CreateFolderMakesOneLevel) {
    test::TempFolder folder;
    const std::string update = folder.path("update");
    EXPECT_FALSE(folderExists(update));
    createFolder(update);
    EXPECT_TRUE(folderExists(update));
    EXPECT_FALSE(fileExists(update));
    // Creating a folder that already exists is no error.
    EXPECT_NO_THROW(createFolder(update));

    folder.write("file", "x");
    EXPECT_TRUE(fileExists(folder.path("file")));
    EXPECT_FALSE(folderExists(folder.path("file")));
    // A file already at the path makes createFolder throw.
    EXPECT_THROW(createFolder(folder.path("file")), SystemError);
    // Only one level is made: a missing parent throws, and the parent is not created on the way.
    EXPECT_THROW(createFolder(folder.path("a/b")), SystemError);
    EXPECT_FALSE(folderExists(folder.path("a")));
}

TEST(WholeFiles, DeleteFileReportsWhetherItDeleted) {
    test::TempFolder folder;
    folder.write("update.zip", "x");
    EXPECT_TRUE(deleteFile(folder.path("update.zip")));
    EXPECT_FALSE(fileExists(folder.path("update.zip")));
    // A second delete of the same file returns false rather than throwing.
    EXPECT_FALSE(deleteFile(folder.path("update.zip")));
}

TEST(WholeFiles, MakeExecutableAddsExecutePermission) {
    test::TempFolder folder;
    const std::string file = folder.path("copie.exe");
    writeWholeFile(file, "x");
    // Starts from 0640 so the result shows exactly which bits were added.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    makeExecutable(file);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // 0640 | 0111 = 0751: execute is added for owner, group and others, and nothing else changes.
    // The 07777 mask also requires setuid, setgid and sticky to stay clear.
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_THROW(makeExecutable(folder.path("none")), SystemError);
}

TEST(AtomicFiles, ReplacesTheContentKeepsThePermissionsAndLeavesNothingBeside) {
    test::TempFolder folder;
    const std::string file = folder.path("halvio.exe");
    // A target made from nothing is expected to get mode 0644.
    replaceFileAtomically(file, "a first program, longer than the second");
    // Only the target is listed, so the temporary was renamed onto it.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.exe"});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // With 0751 set on the existing file, the replacement must carry that mode over.
    ASSERT_EQ(::chmod(file.c_str(), 0751), 0);
    const std::string second("MZ\0\x90\xff\r\n", 7);
    replaceFileAtomically(file, second);
    EXPECT_EQ(readWholeFile(file), second);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.exe"});
}

// Whatever stops the writing, the file at the target stays as it was and no temporary is left.
TEST(AtomicFiles, FailureLeavesTheTargetAsItWasAndNoTemporary) {
    struct Case {
        const char* what;
        std::function<std::string(test::TempFolder&)> prepare; // returns the target
        std::size_t bytes;
        const char* reason; // in the error, with the target's path
    };
    // Two ways the final step fails. In each, the error must name the target and carry the
    // system's reason.
    const std::vector<Case> cases = {
        {"a folder stands at the target",
         [](test::TempFolder& folder) {
             createFolder(folder.path("halvio.exe"));
             // Gives the folder at the target content of its own that must still be there
             // afterwards.
             folder.write("halvio.exe/inside", "kept");
             return folder.path("halvio.exe");
         },
         10, "Is a directory"},
        {"the folder of the target is missing",
         [](test::TempFolder& folder) { return folder.path("update/halvio.exe"); }, 10,
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const std::string target = c.prepare(folder);
        const std::vector<std::string> before = folder.entries();
        try {
            replaceFileAtomically(target, std::string(c.bytes, 'n'));
            ADD_FAILURE() << "no error";
        } catch (const SystemError& error) {
            EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        // An identical listing shows the target untouched and no temporary left in the folder.
        EXPECT_EQ(folder.entries(), before);
    }
}

// A package of tens of MiB takes its writer well over the idle interval to write and flush, so
// the idle function is reached while it lasts.
constexpr std::size_t kLargeFile = std::size_t{64} << 20;

TEST(AtomicFiles, WithAnIdleFunctionTheFileIsWrittenWholeWhileTheCallerIdles) {
    test::TempFolder folder;
    const std::string file = folder.path("CLIENT.ZIP");
    // The last byte differs from the rest, so a copy that is truncated or short by a piece fails
    // the comparison.
    std::string bytes(kLargeFile, 'z');
    bytes.back() = 'e';
    const std::thread::id caller = std::this_thread::get_id();
    int idleCalls = 0;
    bool idleElsewhere = false;
    // Counts the idle calls and records whether any of them ran on a thread other than the
    // caller's.
    replaceFileAtomically(file, bytes, [&] {
        ++idleCalls;
        idleElsewhere = idleElsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_GT(idleCalls, 0);
    EXPECT_FALSE(idleElsewhere);
    // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print two 64 MiB strings.
    EXPECT_TRUE(readWholeFile(file) == bytes);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"CLIENT.ZIP"});
}

TEST(AtomicFiles, AnIdleFunctionThatThrowsAbandonsTheWritingAndLeavesTheTarget) {
    test::TempFolder folder;
    const std::string file = folder.path("CLIENT.ZIP");
    replaceFileAtomically(file, "the previous package");
    try {
        // The idle function's exception must come out of replaceFileAtomically unchanged, and it
        // stops the writing.
        replaceFileAtomically(file, std::string(kLargeFile, 'n'), [] { throw std::runtime_error("closed"); });
        ADD_FAILURE() << "the idle function's exception was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "closed");
    }
    // The target still holds the earlier package and the temporary is gone.
    EXPECT_EQ(readWholeFile(file), "the previous package");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"CLIENT.ZIP"});
}

TEST(AtomicFiles, FullDiskLeavesThePreviousFileWholeAndNoTemporary) {
    if (!test::SmallDisk::available())
        GTEST_SKIP() << "needs root to mount a small disk";
    test::TempFolder folder;
    createFolder(folder.path("update"));
    test::SmallDisk disk(folder.path("update"));
    const std::string target = disk.folder() + "/halvio.exe";
    const std::string previous(1 << 20, 'p');
    // The previous 1 MiB file occupies space on the small disk for the whole test.
    replaceFileAtomically(target, previous);

    // One MiB more than the free space. The previous file still holds its space until the rename,
    // so the temporary can never fit.
    const std::string larger(disk.freeBytes() + (1 << 20), 'n');
    // Written on the calling thread, or on a worker while the caller idles: the same failure.
    const std::vector<std::function<void()>> idles = {nullptr, [] {}};
    for (const auto& idle : idles) {
        SCOPED_TRACE(idle ? "with an idle function" : "without an idle function");
        try {
            replaceFileAtomically(target, larger, idle);
            FAIL() << "a file larger than the free space was written";
        } catch (const SystemError& error) {
            EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
                << error.what();
        }
        // After the failure the previous file is whole and alone on the disk.
        EXPECT_EQ(readWholeFile(target), previous);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk.folder()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"halvio.exe"});
    }

    // What fits once the previous file is counted is written whole.
    const std::string fitting(disk.freeBytes() - (64 << 10), 'f');
    replaceFileAtomically(target, fitting);
    EXPECT_EQ(readWholeFile(target), fitting);
}

// A file written piece by piece as it arrives: the target keeps its previous bytes until the commit,
// a restart drops what was written, and the committed file is exactly what followed the restart,
// across the pieces handed to the disk on the way.
TEST(FileReplacements, TheTargetChangesOnlyAtTheCommitToWhatFollowedTheLastRestart) {
    // A package file is Cached (read once, then deleted), a program file Flushed: readers see the same.
    for (const Durability durability : {Durability::Flushed, Durability::Cached}) {
        // Only the durability differs between the two passes; readers must see the same results in
        // both.
        SCOPED_TRACE(durability == Durability::Flushed ? "flushed" : "cached");
        test::TempFolder folder;
        const std::string file = folder.path("halvio.zip");
        folder.write("halvio.zip", "the previous package");
        // The 0640 mode set here must survive the commit, as checked further down.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        // dropped exceeds one write piece, so at least one piece reaches the disk before the
        // restart. kept spans two whole pieces plus 777 bytes, and its marked first and last bytes
        // expose a shift or a cut.
        const std::string dropped(FileReplacement::kWritePiece + 12345, 'd');
        std::string kept(2 * FileReplacement::kWritePiece + 777, 'k');
        kept.front() = 'P';
        kept.back() = 'e';

        FileReplacement replacement(file, durability);
        replacement.append(dropped);
        // After the first append a temporary sits beside the target. Taking entries()[0] relies on
        // the dot-prefixed temporary being listed before "halvio.zip".
        ASSERT_EQ(folder.entries().size(), 2u);
        const std::string temporary = folder.entries()[0];
        // The temporary is named as a dot, the target's name, then a dot and a suffix.
        EXPECT_EQ(temporary.rfind(".halvio.zip.", 0), 0u) << temporary;
        // The dropped bytes have reached the temporary on disk before the restart.
        EXPECT_EQ(folder.read(temporary), dropped);
        replacement.restart();
        // restart forgets everything appended, and size() counts from zero again.
        EXPECT_EQ(replacement.size(), 0u);
        // 64 KiB slices, as they would arrive from a network body. substr shortens the last slice
        // to what remains.
        for (std::size_t offset = 0; offset < kept.size(); offset += 65536) // as an HTTP body arrives
            replacement.append(std::string_view(kept).substr(offset, 65536));
        EXPECT_EQ(replacement.size(), kept.size());
        // Until the commit, the target keeps its previous bytes.
        EXPECT_EQ(readWholeFile(file), "the previous package");

        replacement.commit();
        EXPECT_TRUE(readWholeFile(file) == kept);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.zip"});
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        // After the commit the replacement takes no more bytes.
        EXPECT_THROW(replacement.append("more"), std::logic_error);
    }
}

TEST(FileReplacements, AReplacementNotCommittedLeavesTheTargetAndNoTemporary) {
    test::TempFolder folder;
    folder.write("halvio.zip", "the previous package");
    {
        // Built with the default durability, since only the target is given.
        FileReplacement replacement(folder.path("halvio.zip"));
        replacement.append(std::string(100000, 'n'));
        EXPECT_EQ(folder.entries().size(), 2u);
    }
    // Destroyed without a commit, the replacement removes its unnamed temporary and leaves the
    // target as it was.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.zip"});
    EXPECT_EQ(folder.read("halvio.zip"), "the previous package");
    {
        // A replacement that never receives a byte leaves nothing behind either.
        FileReplacement unused(folder.path("new.zip")); // nothing written at all
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.zip"});
}

// A replacement whose temporary the caller names (a package's partial file): an uncommitted one
// leaves it for the next to go on from its bytes, a commit renames it over the target, and a
// discard deletes it.
TEST(FileReplacements, ANamedTemporaryOutlivesAnUncommittedReplacementAndTheNextGoesOnFromIt) {
    test::TempFolder folder;
    folder.write("halvio.zip", "the previous package");
    const std::string target = folder.path("halvio.zip");
    const std::string partial = folder.path("halvio.zip.1.partiel");
    {
        // With a caller-named temporary that does not exist yet, the replacement starts at size 0.
        FileReplacement first(target, partial, Durability::Cached);
        EXPECT_EQ(first.size(), 0u);
        first.append("cut ");
    }
    // Unlike an unnamed temporary, the named partial file survives destruction without a commit.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"halvio.zip", "halvio.zip.1.partiel"}));
    EXPECT_EQ(folder.read("halvio.zip.1.partiel"), "cut ");
    {
        FileReplacement next(target, partial, Durability::Cached);
        // The next replacement on the same partial resumes from its 4 bytes, "cut ".
        EXPECT_EQ(next.size(), 4u);
        next.append("then whole");
        EXPECT_EQ(folder.read("halvio.zip"), "the previous package");
        // The commit renames the partial file over the target, so it disappears from the listing.
        next.commit();
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.zip"});
    EXPECT_EQ(folder.read("halvio.zip"), "cut then whole");
    {
        FileReplacement refused(target, partial, Durability::Cached);
        refused.append("not the signed file");
        // discard deletes the partial file, and the replacement then refuses further bytes.
        refused.discard();
        EXPECT_THROW(refused.append("more"), std::logic_error);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.zip"});
    EXPECT_EQ(folder.read("halvio.zip"), "cut then whole");
}

TEST(WholeFiles, ReadFilePiecesHandsTheFirstBytesInPiecesAndIdlesBetween) {
    test::TempFolder folder;
    folder.write("kept.partiel", "abcdefghijkl");
    std::vector<std::string> pieces;
    int idles = 0;
    // Asks for the first 10 of 12 bytes in pieces of 4, giving 4 + 4 + 2 = "abcd", "efgh", "ij".
    // The idle function runs only between pieces, hence twice.
    readFilePieces(
        folder.path("kept.partiel"), 10, 4, [&](std::string_view piece) { pieces.emplace_back(piece); },
        [&] { ++idles; });
    EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "ij"}));
    EXPECT_EQ(idles, 2);
    // Asking for 13 bytes of a 12-byte file throws, as does a missing file. These calls pass no
    // idle function.
    EXPECT_THROW(readFilePieces(folder.path("kept.partiel"), 13, 4, [](std::string_view) {}), SystemError);
    EXPECT_THROW(readFilePieces(folder.path("missing"), 1, 4, [](std::string_view) {}), SystemError);
}

// The disk fills in the middle of a file arriving in pieces: the piece that does not fit fails,
// the previous file stays whole, and a restart gives the space back for a file that fits.
TEST(FileReplacements, ADiskThatFillsMidWayFailsThatPieceAndARestartFreesTheSpace) {
    if (!test::SmallDisk::available())
        GTEST_SKIP() << "needs root to mount a small disk";
    test::TempFolder folder;
    createFolder(folder.path("update"));
    test::SmallDisk disk(folder.path("update"));
    const std::string target = disk.folder() + "/halvio.zip";
    const std::string previous(1 << 20, 'p');
    replaceFileAtomically(target, previous);
    // Lists what the small disk's folder holds, to show that no temporary survives there.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(disk.folder()))
            found.push_back(entry.path().filename().string());
        return found;
    };

    std::string fitting;
    {
        FileReplacement replacement(target);
        const std::string piece(65536, 'n');
        std::size_t written = 0;
        try {
            // written grows only after an append returns, so it counts the 64 KiB pieces that fit
            // before the one that failed. With the previous 1 MiB file on the disk, the loop
            // cannot reach kSize without a failure.
            for (; written < test::SmallDisk::kSize; written += piece.size())
                replacement.append(piece);
            FAIL() << "more than the disk holds was written";
        } catch (const SystemError& error) {
            EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos)
                << error.what();
        }
        // Guards against a disk already full, which would make the mid-way failure meaningless.
        EXPECT_GT(written, 0u) << "the disk was full before the first piece";
        EXPECT_EQ(readWholeFile(target), previous);

        // The restart gives back the temporary's space, so a file 64 KiB below the free space then
        // fits and commits.
        replacement.restart();
        fitting.assign(disk.freeBytes() - (64 << 10), 'f');
        replacement.append(fitting);
        replacement.commit();
        EXPECT_EQ(readWholeFile(target), fitting);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"halvio.zip"});

    {
        FileReplacement replacement(target);
        // A single append the size of the whole disk fails at once. The destructor then removes
        // the temporary, and the target keeps the fitting file.
        EXPECT_THROW(replacement.append(std::string(test::SmallDisk::kSize, 'n')), SystemError);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"halvio.zip"});
    EXPECT_TRUE(readWholeFile(target) == fitting);
}
