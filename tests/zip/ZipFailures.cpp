// What the unpacking relies on when a package cannot be read: every failure is a ZipError naming the
// archive, and the archive file is released when the reader closes.
#include "ZipTestFiles.h"

#include "PeakMemory.h"
#include "ZipError.h"
#include "ZipReader.h"
#include "ZipWriter.h"

#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using halvio::platform::ZipError;
using halvio::platform::ZipReader;
using halvio::platform::ZipWriter;
using namespace halvio::test;

namespace {

// Every package in these tests is written with this password unless a case passes another.
const std::string kPackagePassword = "-vorpa";

// Each test gets its own QTemporaryDir, which is removed with its files when the test ends.
class ZipFailures : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    // Writes one entry, content.bin. With an empty password the package is unencrypted, which the
    // plain case relies on.
    std::string writePackage(const char* name, const std::string& content,
                             const std::string& password = kPackagePassword) const {
        ZipWriter writer(password);
        writer.addEntry("content.bin", content);
        writer.writeTo(path(name));
        return path(name);
    }

    // Opens and extracts the first entry as the unpacking does; returns the error's message.
    static std::string unpackError(const std::string& archivePath, const std::string& password) {
        // An empty result means open and extractFirst both succeeded. Only ZipError is caught, so
        // any other exception fails the test instead of counting as a refusal.
        ZipReader reader;
        reader.setPassword(password);
        try {
            reader.open(archivePath);
            reader.extractFirst();
        } catch (const ZipError& error) {
            return error.what();
        }
        return {};
    }

    QTemporaryDir m_dir;
};

TEST_F(ZipFailures, WrongPasswordIsAnError) {
    const std::string archivePath = writePackage("p.zip", noiseBytes(70000, 3));
    // The variants drop the leading dash, change the case, add a trailing space, or are unrelated
    // or empty. Each must be refused with a message that contains the archive path.
    for (const std::string password : {"vorpa", "-VORPA", "-vorpa ", "x", ""}) {
        const std::string message = unpackError(archivePath, password);
        EXPECT_FALSE(message.empty()) << "password '" << password << "' was accepted";
        EXPECT_NE(message.find(archivePath), std::string::npos) << message;
    }
}

TEST_F(ZipFailures, DamagedArchivesAreErrors) {
    // good holds 200000 noise bytes in an encrypted package and is the base for the truncated and
    // flipped copies.
    const std::string good = readBytes(writePackage("good.zip", noiseBytes(200000, 11)));
    // Unencrypted and made of incompressible bytes, the entry is a stored deflate block: a changed byte
    // in the middle is caught by nothing but the CRC at the end of the entry.
    const std::string plain = readBytes(writePackage("plain.zip", noiseBytes(200000, 12), ""));

    struct Damage {
        const char* label;
        std::string bytes;
        std::string password;
    };
    std::string flippedPlain = plain;
    // The file is about 200000 bytes long with small headers, so its middle byte lies inside the
    // entry's data.
    flippedPlain[plain.size() / 2] = static_cast<char>(flippedPlain[plain.size() / 2] ^ 0x01);
    std::string flippedEncrypted = good;
    flippedEncrypted[good.size() / 2] = static_cast<char>(flippedEncrypted[good.size() / 2] ^ 0x40);
    const Damage cases[] = {
        {"empty file", std::string(), kPackagePassword},
        {"garbage", noiseBytes(4096, 5), kPackagePassword},
        {"cut in half", good.substr(0, good.size() / 2), kPackagePassword},
        {"last byte missing", good.substr(0, good.size() - 1), kPackagePassword},
        {"byte changed, encrypted", flippedEncrypted, kPackagePassword},
        {"byte changed, unencrypted", flippedPlain, ""},
    };
    // Every case overwrites the same damaged.zip, so each check reads only that case's bytes.
    for (const Damage& damage : cases) {
        const std::string archivePath = path("damaged.zip");
        writeBytes(archivePath, damage.bytes);
        EXPECT_FALSE(unpackError(archivePath, damage.password).empty()) << damage.label;
    }
    // The undamaged plain package still unpacks. The flipped unencrypted case therefore fails
    // because of the changed byte, not because unencrypted packages are refused.
    EXPECT_TRUE(unpackError(path("plain.zip"), "").empty());
}

TEST_F(ZipFailures, MissingFileIsAnError) {
    const std::string missing = path("missing.zip");
    // Even with no file to open, the error is a ZipError whose message names the file.
    EXPECT_NE(unpackError(missing, kPackagePassword).find("missing.zip"), std::string::npos);
}

TEST_F(ZipFailures, EmptyArchiveOpensButHasNoFirstEntry) {
    // A writer with no entries writes an archive that opens with no entries, so index 0 must throw
    // instead of being read.
    ZipWriter().writeTo(path("empty.zip"));
    ZipReader reader;
    reader.setPassword(kPackagePassword);
    reader.open(path("empty.zip"));
    EXPECT_EQ(reader.entryCount(), 0u);
    EXPECT_THROW(reader.entryName(0), ZipError);
    EXPECT_THROW(reader.extractFirst(), ZipError);
}

TEST_F(ZipFailures, NothingCanBeReadBeforeOpenOrAfterClose) {
    ZipReader reader;
    EXPECT_THROW(reader.entryName(0), ZipError);
    reader.setPassword(kPackagePassword);
    reader.open(writePackage("p.zip", "x"));
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_THROW(reader.extractFirst(), ZipError);
    // A second close on a closed reader must not throw.
    reader.close();
}

TEST_F(ZipFailures, ArchiveFileIsReleasedOnCloseAndOnDestruction) {
    const std::string archivePath = writePackage("p.zip", "package content");
    // Both ways of ending a reader must give the file back, and processHoldsFile checks this after
    // each.
    const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<ZipReader>&)>>> endings = {
        {"close", [](std::unique_ptr<ZipReader>& reader) { reader->close(); }},
        {"destruction", [](std::unique_ptr<ZipReader>& reader) { reader.reset(); }},
    };
    for (const auto& [label, end] : endings) {
        auto reader = std::make_unique<ZipReader>();
        reader->setPassword(kPackagePassword);
        reader->open(archivePath);
        EXPECT_EQ(reader->extractFirst(), "package content");
        // The file must be held while the reader is open; otherwise the release check that follows
        // would pass without proving anything.
        ASSERT_TRUE(processHoldsFile(archivePath)) << label;
        end(reader);
        EXPECT_FALSE(processHoldsFile(archivePath)) << label;
    }
    // As a last check, the archive can be deleted once both readers are gone.
    EXPECT_TRUE(std::filesystem::remove(archivePath));
}

TEST_F(ZipFailures, FailedOpenLeavesNoArchiveHeld) {
    const std::string archivePath = writePackage("p.zip", "content");
    writeBytes(path("bad.zip"), "not an archive");
    ZipReader reader;
    reader.setPassword(kPackagePassword);
    reader.open(archivePath);
    // The failed second open must also let go of the first archive, leaving the reader closed and
    // holding nothing.
    EXPECT_THROW(reader.open(path("bad.zip")), ZipError);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(processHoldsFile(archivePath));
}

} // namespace

namespace {

// The archive with its first entry's uncompressed size replaced, in its local header and in the
// central directory alike, as a damaged or hostile archive would record it.
std::string withRecordedSize(std::string archive, std::uint32_t size) {
    // Writes size as four little-endian bytes at the offset; for example, 0x10000001 becomes 01 00
    // 00 10.
    const auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            archive[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    // find returns the first signature, which belongs to the first entry. In the ZIP format its
    // uncompressed size lies at offset 22 of the local header and at 24 of the central directory
    // record.
    const std::size_t local = archive.find("PK\x03\x04");
    const std::size_t central = archive.find("PK\x01\x02");
    if (local == std::string::npos || central == std::string::npos)
        throw std::logic_error("not a ZIP archive");
    put(local + 22);
    put(central + 24);
    return archive;
}

} // namespace

TEST_F(ZipFailures, FirstEntryThatIsAFolderIsNoFile) {
    ZipWriter writer(kPackagePassword);
    // The folder comes first, so extractFirst meets it and must refuse it by name.
    writer.addFolder("programme/");
    writer.addEntry("programme/halvio.exe", "MZ program");
    writer.writeTo(path("folder.zip"));
    const std::string message = unpackError(path("folder.zip"), kPackagePassword);
    EXPECT_NE(message.find("programme/ is not a file"), std::string::npos) << message;
}

// The size an entry records is a claim: memory follows the bytes that really inflate, and an entry
// that does not inflate to exactly its recorded size is an error.
TEST_F(ZipFailures, RecordedSizeThatIsNotTheTruthIsAnErrorAndCostsNoMemory) {
    // honest is 1000 encrypted noise bytes. tiny is one unencrypted byte, under 200 bytes in all,
    // so a huge claim is far from its real data.
    const std::string content = noiseBytes(1000, 21);
    ZipWriter writer(kPackagePassword);
    writer.addEntry("a", content);
    writer.writeTo(path("honest.zip"));
    const std::string honest = readBytes(path("honest.zip"));
    ZipWriter tinyWriter;
    tinyWriter.addEntry("a", "x");
    tinyWriter.writeTo(path("tiny.zip"));
    const std::string tiny = readBytes(path("tiny.zip"));
    ASSERT_LT(tiny.size(), 200u);

    struct Case {
        const char* what;
        std::string archive;
        std::string password;
        const char* reason;
    };
    // Claims above the real data must end in "shorter" and claims below it in "longer". Claims
    // past the limit must be refused with the limit named. 0x80000000 is 2147483648, one past the
    // largest signed 32-bit value.
    const Case cases[] = {
        {"a tiny archive claims the most a package may hold",
         withRecordedSize(tiny, ZipReader::kMaxEntrySize), "", "shorter"},
        {"an encrypted entry claims the most a package may hold",
         withRecordedSize(honest, ZipReader::kMaxEntrySize), kPackagePassword, "shorter"},
        {"an entry claims less than it holds", withRecordedSize(honest, 10), kPackagePassword, "longer"},
        {"an entry claims more than a package may hold", withRecordedSize(tiny, ZipReader::kMaxEntrySize + 1),
         "", "more than the 268435456 a package may hold"},
        {"an entry claims more than a blob holds", withRecordedSize(tiny, 0x80000000u), "",
         "more than the 268435456 a package may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("claim.zip"), c.archive);
        // The peak is reset and read as a baseline. Its growth must stay under 16 << 20 = 16777216
        // bytes, far below the 268435456 that a claim sizes, so no buffer follows the recorded
        // size.
        resetPeak();
        const std::size_t before = peakResident();
        const std::string message = unpackError(path("claim.zip"), c.password);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_LT(peakResident() - before, std::size_t{16} << 20);
    }
    // The unchanged package still unpacks, so every failure above comes from the rewritten size
    // fields.
    EXPECT_TRUE(unpackError(path("honest.zip"), kPackagePassword).empty());
}
