// The replacement of a file on Windows: the target changes only at the commit, whole; nothing is
// left beside it whatever ends the replacement; a target held for a moment by another program is
// waited for, one held for good makes the commit fail with the target as it was.
#include "FileReplacement.h"
#include "Files.h"
#include "SystemError.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

using namespace halvio::platform;
using halvio::test::readFileBytes;
using halvio::test::TestFolder;
using halvio::test::writeFileBytes;

namespace {

std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Holds the file open, sharing reading only (no deleting nor renaming), as the clinic program holds
// a program file it runs from; lets it go after `holdFor`, or at the end of the scope when zero.
class HeldFile {
public:
    HeldFile(const std::string& path, std::chrono::milliseconds holdFor = {}) {
        m_handle =
            ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot hold " + path);
        if (holdFor.count() > 0)
            m_release = std::thread([this, holdFor] {
                std::this_thread::sleep_for(holdFor);
                ::CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
            });
    }
    ~HeldFile() {
        if (m_release.joinable())
            m_release.join();
        else
            ::CloseHandle(m_handle);
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::thread m_release;
};

} // namespace

struct ReplacementCase {
    const char* name;
    Durability durability;
    bool targetExists;
    std::size_t size;
    bool withIdle;
};

class FileReplacementWindows : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(FileReplacementWindows, CommitPutsTheWholeFileUnderItsNameAndLeavesNothingBeside) {
    const ReplacementCase& c = GetParam();
    TestFolder folder;
    const std::string target = folder.path("halvio.exe");
    if (c.targetExists)
        writeFileBytes(target, "previous program");
    const std::string bytes = noise(c.size);
    int idleCalls = 0;
    const std::function<void()> idle = [&] { ++idleCalls; };
    {
        FileReplacement file(target, c.durability);
        file.append(bytes, c.withIdle ? idle : std::function<void()>());
        EXPECT_EQ(file.size(), bytes.size());
        EXPECT_EQ(folder.entries().size(), c.targetExists ? 2u : 1u)
            << "the temporary sits beside the target";
        if (c.targetExists) {
            EXPECT_EQ(readFileBytes(target), "previous program");
        }
        file.commit(c.withIdle ? idle : std::function<void()>());
    }
    EXPECT_TRUE(readFileBytes(target) == bytes);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.exe"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileReplacementWindows,
    ::testing::Values(ReplacementCase{"NewFlushed", Durability::Flushed, false, 1000, false},
                      ReplacementCase{"ReplacedFlushed", Durability::Flushed, true,
                                      3 * FileReplacement::kWritePiece + 17, true},
                      ReplacementCase{"ReplacedCached", Durability::Cached, true, 70000, false},
                      ReplacementCase{"EmptyFile", Durability::Flushed, true, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileReplacementWindowsEnd, AnUncommittedReplacementLeavesTheTargetAndNoTemporary) {
    TestFolder folder;
    const std::string target = folder.path("hhalvio.exe");
    writeFileBytes(target, "previous program");
    {
        FileReplacement file(target);
        file.append(noise(50000));
        // An exception of the caller between the bytes and the commit ends it the same way.
    }
    EXPECT_EQ(readFileBytes(target), "previous program");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"hhalvio.exe"});
}

TEST(FileReplacementWindowsEnd, RestartDropsWhatWasAppended) {
    TestFolder folder;
    const std::string target = folder.path("update.zip");
    FileReplacement file(target, Durability::Cached);
    file.append("first attempt, cut");
    file.restart();
    EXPECT_EQ(file.size(), 0u);
    file.append("second attempt");
    file.commit();
    EXPECT_EQ(readFileBytes(target), "second attempt");
    EXPECT_THROW(file.append("more"), std::logic_error);
}

// A Windows-1252 name through the whole replacement (the temporary is named after it).
// A package's partial file: kept by an uncommitted replacement, continued by the next one from its
// last byte (the file position at its end), renamed over the target at the commit; read back while
// open, as the download reads the kept part into its digest; deleted by a discard.
TEST(FileReplacementWindowsEnd, ANamedTemporaryIsKeptContinuedAndCommitted) {
    TestFolder folder;
    const std::string target = folder.path("halvio.zip");
    const std::string partial = folder.path("halvio.zip.20240607080910.partiel");
    writeFileBytes(target, "previous package");
    const std::string first = noise(70000);
    {
        FileReplacement cut(target, partial, Durability::Cached);
        EXPECT_EQ(cut.size(), 0u);
        cut.append(first);
    }
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"halvio.zip", "halvio.zip.20240607080910.partiel"}));
    {
        FileReplacement next(target, partial, Durability::Cached);
        EXPECT_EQ(next.size(), first.size());
        std::string readBack;
        readFilePieces(partial, first.size(), 4096, [&](std::string_view piece) { readBack += piece; });
        EXPECT_TRUE(readBack == first);
        next.append("the rest");
        next.commit();
    }
    EXPECT_TRUE(readFileBytes(target) == first + "the rest");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.zip"});
    {
        FileReplacement refused(target, partial, Durability::Cached);
        refused.append("not the signed file");
        refused.discard();
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.zip"});
}

TEST(FileReplacementWindowsEnd, AWindows1252NameIsReplacedInPlace) {
    TestFolder folder;
    const std::string target = folder.path("m\xE9"
                                           "decin.txt");
    writeFileBytes(target, "old");
    replaceFileAtomically(target, "nouveau");
    EXPECT_EQ(readFileBytes(target), "nouveau");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"m\xE9"
                                                         "decin.txt"});
}

TEST(FileReplacementWindowsEnd, ATargetHeldForAMomentIsReplacedOnceLetGo) {
    TestFolder folder;
    const std::string target = folder.path("halvio.exe");
    writeFileBytes(target, "previous program");
    {
        HeldFile held(target, std::chrono::milliseconds(700));
        replaceFileAtomically(target, "new program");
    }
    EXPECT_EQ(readFileBytes(target), "new program");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.exe"});
}

// Held past kSharingWaitLimit: the commit fails naming the target, which stays as it was.
TEST(FileReplacementWindowsEnd, ATargetHeldForGoodFailsTheCommitAndStaysAsItWas) {
    TestFolder folder;
    const std::string target = folder.path("halvio.exe");
    writeFileBytes(target, "previous program");
    {
        HeldFile held(target);
        try {
            replaceFileAtomically(target, "new program");
            FAIL() << "a held file was replaced";
        } catch (const SystemError& error) {
            EXPECT_NE(std::string(error.what()).find("Cannot replace the file '" + target + "'"),
                      std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(readFileBytes(target), "previous program");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"halvio.exe"});
}
