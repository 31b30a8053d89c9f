// Package archives under Windows-1252 names: libzip takes UTF-8 paths on Windows, the program's paths
// are Windows-1252 bytes ("café.zip" failed with "Invalid argument" before the conversion).
#include "Files.h"
#include "TestFolder.h"
#include "ZipError.h"
#include "ZipReader.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace halvio::platform;
using halvio::test::TestFolder;

namespace {
const std::string kPassword = "-vorpa";
}

TEST(ArchivePathWindows, AnArchiveUnderAWindows1252NameIsWrittenAndReadBack) {
    for (const std::string name : {"caf\xE9.zip", "r\xE9sum\xE9 \xC9T\xC9.zip", "halvio.zip"}) {
        SCOPED_TRACE(name);
        TestFolder folder;
        const std::string path = folder.path(name);
        std::string content;
        for (int i = 0; i < 200000; ++i)
            content += static_cast<char>(i * 31 % 256);
        ZipWriter writer(kPassword);
        writer.addEntry("halvio.exe", content);
        writer.writeTo(path);
        // Under its own name, as the ANSI functions see it (not under a UTF-8 spelling of it).
        EXPECT_EQ(folder.entries(), std::vector<std::string>{name});
        EXPECT_TRUE(fileExists(path));

        ZipReader reader;
        reader.setPassword(kPassword);
        reader.open(path);
        EXPECT_EQ(reader.entryName(0), "halvio.exe");
        EXPECT_TRUE(reader.extractFirst() == content);
        reader.close();
        EXPECT_TRUE(deleteFile(path)) << "the reader let the archive go";
    }
}

TEST(ArchivePathWindows, AWrongPasswordOrAMissingArchiveFails) {
    TestFolder folder;
    const std::string path = folder.path("mise \xE0 jour.zip");
    ZipWriter writer(kPassword);
    writer.addEntry("script.sql", "update setup set km=0.45");
    writer.writeTo(path);

    ZipReader reader;
    reader.setPassword("wrong");
    reader.open(path);
    EXPECT_THROW(reader.extractFirst(), ZipError);

    ZipReader missing;
    EXPECT_THROW(missing.open(folder.path("absent.zip")), ZipError);
}
