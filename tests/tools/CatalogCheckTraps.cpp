// The traps of publishing that update-service --check names before a clinic meets them: a package file
// that no line offers, one that the updater would not unpack, a name offered twice to one clinic, a
// signed reply larger than the updater takes, and a catalog that leaves unknown clinics refused.
#include "CatalogFixture.h"
#include "Crypto.h"
#include "FileDescriptor.h"
#include "PackageArchives.h"
#include "SignedReply.h"
#include "ToolRuns.h"

#include <QString>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

using namespace halvio::test;
namespace fs = std::filesystem;

namespace {

// Splits the tool's output on newlines and drops empty lines, so a trailing newline adds no line
// to the count.
std::vector<std::string> outputLines(const std::string& out) {
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(out).split('\n', Qt::SkipEmptyParts))
        lines.push_back(line.toStdString());
    return lines;
}

// True when any line begins with start; rfind(start, 0) == 0 is a starts-with test.
bool hasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

TEST(CatalogCheckTraps, EachPackageFileTheUpdaterWouldNotInstallIsNamed) {
    CatalogFixture catalog;
    catalog.writePackageList("HALVIO|2026.01.10 10:00:00|Programme\n"
                             "AUTRECLE|2026.01.10 10:00:00|Autre mot de passe\n"
                             "DOSSIER|2026.01.10 10:00:00|Un dossier d'abord\n"
                             "PASZIP|2026.01.10 10:00:00|Pas une archive\n");
    // The fifth line of the C1 entry offers HALVIO again, which the expected message cites as
    // clients/C1.txt:5.
    catalog.writeClient("C1", "nom=Clinique\nescompte=15\nID=47\n"
                              "package=SQL_C1|2026.01.11 10:00:00|Script\n"
                              "package=HALVIO|2026.01.12 10:00:00|Programme pour C1\n");
    const fs::path packages = catalog.catalog() / "packages";
    writePackageArchive(packages / "halvio.zip", "programme");
    writePackageArchive(packages / "sql_c1.zip", "update md set actif=1");
    writePackageArchive(packages / "autrecle.zip", "contenu", "autre");
    writeArchiveOpeningWithAFolder(packages / "dossier.zip", "contenu");
    catalog.writePackageFile("paszip.zip", "PK but no archive");
    // orphelin.zip and retire.zip appear in no package line or client entry.
    writePackageArchive(packages / "orphelin.zip", "contenu");
    writePackageArchive(packages / "retire.zip", "contenu");

    const Finished checked = runTool("update-service", {"--check", q(catalog.catalog())});
    // Exit code 1 when the check finds any trap.
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    const std::vector<std::string> lines = outputLines(checked.out);
    for (const std::string& start : {
             std::string("clients/C1.txt:5: the package HALVIO is offered twice (also at packages.txt:1"),
             std::string("packages/autrecle.zip: the updater would refuse it: "),
             std::string("packages/dossier.zip: the updater would refuse it: "),
             std::string("packages/orphelin.zip: no line of packages.txt or of a client entry offers it"),
             std::string("packages/paszip.zip: the updater would refuse it: "),
             std::string("packages/retire.zip: no line of packages.txt or of a client entry offers it"),
         })
        EXPECT_TRUE(hasLineStartingWith(lines, start)) << start << "\n" << checked.out;
    EXPECT_NE(checked.out.find("packages/dossier.zip: the updater would refuse it: dossier/ is not a file"),
              std::string::npos)
        << checked.out;
    // Archives the updater unpacks, each offered: nothing said of them.
    for (const char* file : {"packages/halvio.zip", "packages/sql_c1.zip"})
        EXPECT_FALSE(hasLineStartingWith(lines, file)) << checked.out;
    // Exactly the six expected lines: nothing for the two archives that are offered and unpack.
    EXPECT_EQ(lines.size(), 6u) << checked.out;
    // No default entry: a note, which is no fault.
    EXPECT_NE(checked.err.find("update-service: note: no clients/default.txt: a client code without "
                               "clients/<CODE>.txt of its own is refused"),
              std::string::npos)
        << checked.err;

    // Mended: the clinic's own HALVIO line taken out, the files made again or deleted.
    catalog.writeClient("C1",
                        "nom=Clinique\nescompte=15\nID=47\npackage=SQL_C1|2026.01.11 10:00:00|Script\n");
    writePackageArchive(packages / "autrecle.zip", "contenu");
    writePackageArchive(packages / "dossier.zip", "contenu");
    writePackageArchive(packages / "paszip.zip", "contenu");
    fs::remove(packages / "orphelin.zip");
    fs::remove(packages / "retire.zip");
    // A default entry, even with empty fields, removes the note about unknown client codes.
    catalog.writeClient("default", "nom=\nescompte=\nID=0\n");
    const Finished mended = runTool("update-service", {"--check", q(catalog.catalog())});
    // Once every trap is removed, the check exits 0 and prints nothing to either stream.
    EXPECT_EQ(mended.exitCode, 0) << mended.out << mended.err;
    EXPECT_EQ(mended.out, "");
    EXPECT_EQ(mended.err.find("note:"), std::string::npos) << mended.err;
}

// Packages named "PAQUET_0001"... whose files are a few hundred bytes: 81 bytes per manifest line, so
// that 809 fit in the 65,536 bytes the updater takes and 810 do not.
void publishPackages(const CatalogFixture& catalog, int count) {
    std::string list;
    for (int i = 1; i <= count; ++i) {
        char name[16];
        // "PAQUET_0001" is 11 characters plus the NUL, within 16. The file name "paquet_0001.zip"
        // is 15 plus the NUL, within 24.
        std::snprintf(name, sizeof name, "PAQUET_%04d", i);
        list += std::string(name) + "|2026.01.10 10:00:00|Paquet\n";
        char file[24];
        std::snprintf(file, sizeof file, "paquet_%04d.zip", i);
        // An existing archive is kept, so a later call with a smaller count reuses the files
        // already written.
        if (!fs::exists(catalog.catalog() / "packages" / file))
            writePackageArchive(catalog.catalog() / "packages" / file, std::string(200, 'x'));
    }
    // The list is rewritten whole, so the last call decides how many packages are offered.
    catalog.writePackageList(list);
}

// One request on a connection of its own, and everything the server sent until it closed.
std::string rawExchange(int port, const std::string& request) {
    // Returns an empty string if connect or send fails. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE during the send.
    halvio::platform::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
        return {};
    std::string received;
    char buffer[65536];
    // Reads until recv returns 0 (the server closed) or an error, keeping everything received so
    // far.
    for (ssize_t got; (got = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;)
        received.append(buffer, static_cast<size_t>(got));
    return received;
}

TEST(CatalogCheckTraps, ASignedReplyLargerThanTheUpdaterTakesIsNamedAndNeverSent) {
    // The counts rest on this limit: 810 × 81 = 65610 bytes exceeds 65536, while 809 × 81 = 65529
    // fits.
    ASSERT_EQ(halvio::signedreply::kMaxManifestBytes, 65536u) << "the counts below are made for 64 KiB";
    CatalogFixture catalog;
    catalog.writeClient("C1", "nom=Clinique\nescompte=15\nID=47\n");
    publishPackages(catalog, 810);
    const Finished tooMany = runTool("update-service", {"--check", q(catalog.catalog())});
    EXPECT_EQ(tooMany.exitCode, 1) << tooMany.err;
    const std::vector<std::string> lines = outputLines(tooMany.out);
    EXPECT_TRUE(hasLineStartingWith(lines, "clients/C1.txt: a signed reply would list 810 packages in a "
                                           "manifest of 65610 bytes, more than the 65536 a signed updater "
                                           "accepts"))
        << tooMany.out;

    // The service does not send it: a signed updater would refuse it and log no more than the reason.
    const fs::path key = catalog.path("vendor.key");
    ASSERT_EQ(runTool("update-service", {"keygen", "--private", q(key)}).exitCode, 0);
    ServerProcess service("update-service",
                          {"--catalog", q(catalog.catalog()), "--reports", q(catalog.reports()), "--listen",
                           "127.0.0.1:0", "--signing-key", q(key)},
                          catalog.path("ready"));
    ASSERT_TRUE(service.waitReady()) << service.output();
    httplib::Client client("127.0.0.1", service.port());
    const std::string nonce = halvio::platform::crypto::toBase64(
        halvio::platform::crypto::randomBytes(halvio::signedreply::kNonceBytes));
    const auto signedReply =
        client.Post("/C1.maj", {{halvio::signedreply::kNonceHeader, nonce}}, "rapport", "text/html");
    ASSERT_TRUE(signedReply);
    // A request carrying a nonce asks for a signed reply, and the service answers 500 rather than
    // sending an oversized manifest.
    EXPECT_EQ(signedReply->status, 500);
    const auto unsignedReply = client.Post("/C1.maj", "rapport", "text/html");
    ASSERT_TRUE(unsignedReply);
    // Without a nonce, the same client still gets its unsigned reply.
    EXPECT_EQ(unsignedReply->status, 200);

    // One package fewer fits.
    fs::remove(catalog.catalog() / "packages" / "paquet_0810.zip");
    publishPackages(catalog, 809);
    const Finished fits = runTool("update-service", {"--check", q(catalog.catalog())});
    EXPECT_EQ(fits.exitCode, 0) << fits.out;
    // Read whole: the manifest header is longer than httplib's client takes.
    const std::string nowSigned = rawExchange(
        service.port(), "POST /C1.maj HTTP/1.0\r\n" + std::string(halvio::signedreply::kNonceHeader) + ": " +
                            nonce + "\r\nContent-Length: 7\r\n\r\nrapport");
    EXPECT_EQ(nowSigned.rfind("HTTP/1.1 200 ", 0), 0u) << nowSigned.substr(0, 200);
    const size_t manifest = nowSigned.find(std::string(halvio::signedreply::kManifestHeader) + ": ");
    ASSERT_NE(manifest, std::string::npos);
    const size_t valueStart = manifest + std::string(halvio::signedreply::kManifestHeader).size() + 2;
    // The header's value is base64 with padding of the 65529-byte manifest: ceil(65529 / 3) × 4 =
    // 87372 characters.
    EXPECT_EQ(nowSigned.find("\r\n", valueStart) - valueStart, (65529u + 2) / 3 * 4);

    // The service must stop cleanly on SIGTERM, exiting 0.
    EXPECT_EQ(service.stopWith(SIGTERM), 0);
    const std::string out = service.output();
    // The refused request is logged as 500 with no bytes out, and its fault text matches the
    // check's message. The later signed request is logged as 200.
    EXPECT_NE(out.find(" POST /C1.maj 500 in=7 out=0 report="), std::string::npos) << out;
    EXPECT_NE(out.find("fault=clients/C1.txt: a signed reply would list 810 packages"), std::string::npos)
        << out;
    EXPECT_NE(out.find(" POST /C1.maj 200 in=7 "), std::string::npos) << out;
}

} // namespace
