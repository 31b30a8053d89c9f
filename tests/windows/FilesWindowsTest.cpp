// The Windows file layer on a real disk: Windows-1252 names through the ANSI functions, every byte
// kept, folder creation, the last-write time, and files that another program holds for a while.
#include "Files.h"
#include "SystemError.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

using namespace halvio;
using namespace halvio::platform;
using halvio::test::readFileBytes;
using halvio::test::TestFolder;
using halvio::test::writeFileBytes;

namespace {

std::string everyByteValue() {
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
    return bytes;
}

// Holds a file open without sharing anything, as an antivirus scanning it or a program using it
// does, and lets it go after `holdFor` (on a thread of its own).
class HeldFile {
public:
    HeldFile(const std::string& path, std::chrono::milliseconds holdFor) {
        m_handle = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot hold " + path);
        m_release = std::thread([this, holdFor] {
            std::this_thread::sleep_for(holdFor);
            ::CloseHandle(m_handle);
        });
    }
    ~HeldFile() { m_release.join(); }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::thread m_release;
};

} // namespace

// "café.txt", "Noël.ini", "ÉTÉ 2024.log" in Windows-1252 bytes: each is created under its own name.
TEST(FilesWindows, Windows1252NamesKeepEveryByte) {
    TestFolder folder;
    const std::string bytes = everyByteValue();
    for (const std::string name : {"caf\xE9.txt", "No\xEBl.ini", "\xC9T\xC9 2024.log", "plain.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.path(name);
        writeWholeFile(path, bytes);
        EXPECT_TRUE(fileExists(path));
        EXPECT_FALSE(folderExists(path));
        EXPECT_EQ(readWholeFile(path), bytes);
        EXPECT_EQ(readFileBytes(path), bytes);
    }
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"No\xEBl.ini", "caf\xE9.txt", "plain.txt", "\xC9T\xC9 2024.log"}));
}

TEST(FilesWindows, WritingReplacesTheWholeContent) {
    TestFolder folder;
    const std::string path = folder.path("kliso.ini");
    writeWholeFile(path, std::string(100000, 'x'));
    writeWholeFile(path, "short");
    EXPECT_EQ(readWholeFile(path), "short");
    writeWholeFile(path, "");
    EXPECT_EQ(readWholeFile(path), "");
}

TEST(FilesWindows, FoldersAreCreatedOnceAndMissingParentsAreNamed) {
    TestFolder folder;
    const std::string update = folder.path("update");
    createFolder(update);
    createFolder(update);
    EXPECT_TRUE(folderExists(update));
    EXPECT_FALSE(fileExists(update));

    const std::string orphan = folder.path("absent\\update");
    try {
        createFolder(orphan);
        FAIL() << "a folder without its parent was created";
    } catch (const SystemError& error) {
        EXPECT_NE(std::string(error.what()).find("'" + orphan + "'"), std::string::npos) << error.what();
    }
    EXPECT_THROW(readWholeFile(folder.path("absent.txt")), SystemError);
    EXPECT_FALSE(deleteFile(folder.path("absent.txt")));
}

TEST(FilesWindows, DeletingRemovesTheFile) {
    TestFolder folder;
    const std::string path = folder.path("halvio.zip");
    writeFileBytes(path, "zip");
    EXPECT_TRUE(deleteFile(path));
    EXPECT_FALSE(fileExists(path));
    EXPECT_TRUE(folder.entries().empty());
}

// The updater stamps a program file with its package's date and reads it back as a local time.
TEST(FilesWindows, LastWriteTimeRoundTripsAsALocalTime) {
    TestFolder folder;
    const std::string path = folder.path("halvio.exe");
    writeFileBytes(path, "MZ");
    for (const DateTime& stamp : {DateTime{2004, 5, 12, 10, 22, 33}, DateTime{2026, 1, 31, 23, 59, 59},
                                  DateTime{2024, 7, 1, 0, 0, 0}}) {
        SCOPED_TRACE(DateTimeText(stamp));
        ASSERT_TRUE(setLastWriteTime(path, stamp));
        EXPECT_EQ(lastWriteTime(path), stamp);
    }
    EXPECT_FALSE(setLastWriteTime(folder.path("absent.exe"), DateTime{2004, 5, 12, 10, 22, 33}));
    EXPECT_THROW(lastWriteTime(folder.path("absent.exe")), SystemError);
}

TEST(FilesWindows, MakingExecutableNeedsTheFileOnly) {
    TestFolder folder;
    const std::string path = folder.path("copie.exe");
    writeFileBytes(path, "MZ");
    EXPECT_NO_THROW(makeExecutable(path));
    EXPECT_EQ(readFileBytes(path), "MZ");
    EXPECT_THROW(makeExecutable(folder.path("absent.exe")), SystemError);
}

// A file held by another program for a moment is read, rewritten and deleted once it is let go.
TEST(FilesWindows, AFileHeldForAMomentIsWaitedFor) {
    TestFolder folder;
    const std::string path = folder.path("maj_kliso.log");
    writeFileBytes(path, "before");
    {
        HeldFile held(path, std::chrono::milliseconds(500));
        EXPECT_EQ(readWholeFile(path), "before");
    }
    {
        HeldFile held(path, std::chrono::milliseconds(500));
        writeWholeFile(path, "after");
    }
    EXPECT_EQ(readFileBytes(path), "after");
    {
        HeldFile held(path, std::chrono::milliseconds(500));
        EXPECT_TRUE(deleteFile(path));
    }
    EXPECT_FALSE(fileExists(path));
}
