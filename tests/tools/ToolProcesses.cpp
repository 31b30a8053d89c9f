// The tools as processes: the servers come up, tell where they listen, serve, and end with exit code 0
// on SIGTERM or SIGINT; make-package writes packages that the platform's reader opens.
#include "CatalogFixture.h"
#include "PackageArchives.h"
#include "ServiceTestSupport.h"
#include "ToolRuns.h"
#include "TricklingClients.h"
#include "ZipError.h"
#include "ZipReader.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

using namespace halvio::test;
namespace fs = std::filesystem;

namespace {

// ServerProcess runs update-service as a separate process. The service binds port 0, and the test
// reads the chosen port only after waitReady.
TEST(UpdateServiceProcess, ServesUntilSigtermThenExitsCleanly) {
    CatalogFixture catalog;
    catalog.writeClient("C0042", "nom=Clinique\nescompte=15\nID=47\n");
    catalog.writePackageList("HALVIO|2004.05.12 10:22:33|Programme\n");
    // allByteValues is 256 bytes long, as taille=256 in the reply and in=256 in the log show.
    catalog.writePackageFile("halvio.zip", allByteValues());

    ServerProcess service("update-service",
                          {"--catalog", q(catalog.catalog()), "--reports", q(catalog.reports()), "--listen",
                           "127.0.0.1:0", "--pid-file", q(catalog.path("service.pid"))},
                          catalog.path("ready"));
    ASSERT_TRUE(service.waitReady()) << service.output();
    const int port = service.port();
    // Once the service is ready, the pid file must already hold something.
    EXPECT_FALSE(readBytes(catalog.path("service.pid")).empty());

    httplib::Client client("127.0.0.1", port);
    // The client file uses LF line ends, yet the reply uses CRLF and joins the client's fields
    // with "|". A blank line follows, then one line per package.
    const auto reply = client.Post("/C0042.maj", allByteValues(), "text/html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(
        reply->body,
        "nom=Clinique|escompte=15|ID=47\r\n\r\nnom=HALVIO|dates=2004.05.12 10:22:33|taille=256|description="
        "Programme\r\n");
    // The package is served under /kliso/update/ with its lower-case file name.
    const auto package = client.Get("/kliso/update/halvio.zip");
    ASSERT_TRUE(package);
    EXPECT_TRUE(package->body == allByteValues());

    // stopWith sends the signal and returns the exit code. The log checks come after, on the
    // complete output.
    EXPECT_EQ(service.stopWith(SIGTERM), 0);
    const std::string out = service.output();
    EXPECT_NE(out.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
    EXPECT_NE(out.find(" POST /C0042.maj 200 in=256 "), std::string::npos) << out;
    EXPECT_NE(out.find(" GET /kliso/update/halvio.zip 200 in=0 out=256"), std::string::npos) << out;
    // Exactly one file is in the reports folder, and it holds the POST body unchanged.
    ASSERT_EQ(std::distance(fs::directory_iterator(catalog.reports()), fs::directory_iterator()), 1);
    EXPECT_TRUE(readBytes(fs::directory_iterator(catalog.reports())->path()) == allByteValues());
}

// At its start the service says that unknown clients are refused and lists the catalog's faults; it
// serves all the same, and refuses the faulty entry at its request.
TEST(UpdateServiceProcess, TellsTheCatalogsFaultsAtItsStart) {
    CatalogFixture catalog;
    catalog.writeClient("COMMA", "nom=Clinique du Lac\nescompte=15,5\nID=47\n");
    catalog.writePackageList("HALVIO|2004.05.12 10:22:33|Programme\n");
    ServerProcess service(
        "update-service",
        {"--catalog", q(catalog.catalog()), "--reports", q(catalog.reports()), "--listen", "127.0.0.1:0"},
        catalog.path("ready"));
    ASSERT_TRUE(service.waitReady()) << service.output();
    httplib::Client client("127.0.0.1", service.port());
    const auto refused = client.Post("/COMMA.maj", "report", "text/html");
    ASSERT_TRUE(refused);
    // A faulty client entry gets 500, while an unknown code with no default.txt gets 403.
    EXPECT_EQ(refused->status, 500);
    const auto unknown = client.Post("/OTHER.maj", "report", "text/html");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 403);

    EXPECT_EQ(service.stopWith(SIGTERM), 0);
    const std::string out = service.output();
    EXPECT_NE(out.find("update-service: no clients/default.txt: a client code without clients/<CODE>.txt of "
                       "its own is refused"),
              std::string::npos)
        << out;
    // in=6 is the length of the body "report".
    EXPECT_NE(out.find(" POST /OTHER.maj 403 in=6 out=0 report="), std::string::npos) << out;
    EXPECT_NE(out.find("update-service: catalog fault: clients/COMMA.txt:2: the updater refuses the reply: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("update-service: catalog fault: packages.txt:1: no package file packages/halvio.zip"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" POST /COMMA.maj 500 in=6 out=0 report="), std::string::npos) << out;
    // The log line of the 500 names the faulty file and line.
    EXPECT_NE(out.find(" fault=clients/COMMA.txt:2: "), std::string::npos) << out;
}

// holder keeps a port busy in this process. A second service on that address must end with exit
// code 1 and name the address it could not take.
TEST(UpdateServiceProcess, PortInUseAndBadOptionsEndTheProcess) {
    CatalogFixture catalog;
    RunningService holder(catalog);
    const Finished inUse =
        runTool("update-service", {"--catalog", q(catalog.catalog()), "--reports", q(catalog.reports()),
                                   "--listen", QString("127.0.0.1:%1").arg(holder.port())});
    EXPECT_EQ(inUse.exitCode, 1);
    EXPECT_NE(inUse.err.find("cannot listen on 127.0.0.1:" + std::to_string(holder.port())),
              std::string::npos)
        << inUse.err;

    // Usage errors end with code 2: a host name in --listen, an unknown option, and an option
    // without its value.
    for (const QStringList& arguments : {QStringList{"--listen", "clinic.example:80"},
                                         QStringList{"--bogus", "x"}, QStringList{"--catalog"}})
        EXPECT_EQ(runTool("update-service", arguments).exitCode, 2) << arguments.join(' ').toStdString();
    // A catalog folder that does not exist is a run-time error with code 1, not a usage error.
    EXPECT_EQ(
        runTool("update-service", {"--catalog", q(catalog.path("none")), "--listen", "127.0.0.1:0"}).exitCode,
        1);
}

// 600 connections trickling their requests, from 20 addresses (30 each, within the limit of an
// address), each holding what serves it: the clinics are answered all the same.
TEST(UpdateServiceProcess, ClientsTricklingTheirRequestsDoNotKeepOthersWaiting) {
    CatalogFixture catalog;
    catalog.writeClient("C0042", "nom=Clinique\nescompte=15\nID=47\n");
    ServerProcess service(
        "update-service",
        {"--catalog", q(catalog.catalog()), "--reports", q(catalog.reports()), "--listen", "127.0.0.1:0"},
        catalog.path("ready"));
    ASSERT_TRUE(service.waitReady()) << service.output();

    {
        std::vector<std::string> sources;
        for (int i = 0; i < 20; ++i)
            sources.push_back("127.0.1." + std::to_string(i + 1));
        TricklingClients slow(service.port(), 600, sources);
        // All 600 slow connections must be open before the clinic's requests start.
        ASSERT_EQ(slow.connected(), 600u);
        // Every slow connection has been taken by the service and holds whatever serves it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        // Within the service's limits of a request (5 s without a byte, 10 s in all), with room for a
        // busy machine.
        httplib::Client client("127.0.0.1", service.port());
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(10, 0);
        // Three requests go one after another on one client. All are sent while the 600 slow
        // connections are still open, since slow leaves scope only after the loop.
        for (int i = 0; i < 3; ++i) {
            const auto reply = client.Post("/C0042.maj", "rapport " + std::to_string(i), "text/html");
            ASSERT_TRUE(reply) << "request " << i << ": " << httplib::to_string(reply.error());
            EXPECT_EQ(reply->status, 200);
        }
    }
    // The trickling connections are gone: the service ends as usual.
    EXPECT_EQ(service.stopWith(SIGTERM), 0);
}

// A default client entry makes every code acceptable, so each odd path below must get 200 and have
// its report stored.
TEST(UpdateServiceProcess, ACodeThatCannotBeAFileNameStillHasItsReportStored) {
    CatalogFixture catalog;
    catalog.writeClient("default", "nom=Inconnue\nescompte=0\nID=1\n");
    ServerProcess service(
        "update-service",
        {"--catalog", q(catalog.catalog()), "--reports", q(catalog.reports()), "--listen", "127.0.0.1:0"},
        catalog.path("ready"));
    ASSERT_TRUE(service.waitReady()) << service.output();

    // Paths as sent; the service decodes %XX before it reads the code.
    const std::vector<std::string> paths = {"/" + std::string(300, 'C') + ".maj",
                                            "/" + std::string(299, 'C') + "D.maj",
                                            "/..%2Fx.maj",
                                            "/a%2Fb.maj",
                                            "/a_b.maj",
                                            "/con:.maj",
                                            "/%00%FF%E9t%E9.maj",
                                            "/.maj"};
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(30, 0);
    std::set<std::string> bodies;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Each body starts with its index, so the eight bodies differ and the set holds eight of
        // them.
        const std::string body = "rapport " + std::to_string(i) + "\r\n" + allByteValues();
        bodies.insert(body);
        const auto reply = client.Post(paths[i], body, "text/html");
        ASSERT_TRUE(reply) << paths[i];
        EXPECT_EQ(reply->status, 200) << paths[i];
    }

    std::set<std::string> stored;
    // The walk is recursive, so a report written into a subfolder would be found and caught by the
    // parent check.
    for (const auto& entry : fs::recursive_directory_iterator(catalog.reports())) {
        ASSERT_TRUE(entry.is_regular_file()) << entry.path();
        EXPECT_EQ(entry.path().parent_path(), catalog.reports()) << entry.path();
        const std::string name = entry.path().filename().string();
        // Names stay within 100 bytes although two codes are 300 characters long. Those two codes
        // differ only in their last character, and the set comparison shows they still land in two
        // files.
        EXPECT_LE(name.size(), 100u) << name;
        stored.insert(readBytes(entry.path()));
    }
    // Every report in a file of its own inside the folder, byte for byte.
    EXPECT_EQ(stored, bodies);
    EXPECT_EQ(service.stopWith(SIGTERM), 0);
}

// The request log is read one line per request: a client code or a package name holding a line break
// or another control character is shown with "?" in its one line, and forges no line of its own.
TEST(UpdateServiceProcess, ControlCharactersOfARequestStayInsideItsOneLogLine) {
    // With a default client, case C's code is taken (200), and the expected 404s of the other
    // cases come from the service.
    CatalogFixture catalog;
    catalog.writeClient("default", "nom=Inconnue\nescompte=0\nID=1\n");
    ServerProcess service(
        "update-service",
        {"--catalog", q(catalog.catalog()), "--reports", q(catalog.reports()), "--listen", "127.0.0.1:0"},
        catalog.path("ready"));
    ASSERT_TRUE(service.waitReady()) << service.output();
    // Each case records whether to POST or GET, the path as sent, and the text its single log line
    // must hold. Each encoded control character (%0A, %0D, %09, %1B, %7F, %00) is shown as one
    // "?", while ordinary characters such as "[2J" stay.
    const struct {
        bool post;
        std::string path;  // as sent
        std::string shown; // what the request's log line holds
    } cases[] = {
        {true, "/A%0A2026.12.10 00:00:00 127.0.0.1:80 GET FORGED 200.maj",
         " POST /A?2026.12.10 00:00:00 127.0.0.1:80 GET FORGED 200.maj 404 "},
        {true, "/B%0D%0AFORGED%0D.maj", " POST /B??FORGED?.maj 404 "},
        // A code the service takes: the file it was stored in is noted on the line too.
        {true, "/C%09%1B[2J%7FFORGED.maj", " POST /C??[2J?FORGED.maj 200 "},
        {false, "/kliso/update/D%0AFORGED%00.zip", " GET /kliso/update/D?FORGED?.zip 404 "},
    };
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(30, 0);
    // Only that a reply arrived is checked here. The statuses are read from the log.
    for (const auto& c : cases) {
        const auto reply = c.post ? client.Post(c.path, "rapport\r\n", "text/html") : client.Get(c.path);
        ASSERT_TRUE(reply) << c.path;
    }
    // The output is read after the process has ended, so every request's log line is in it.
    EXPECT_EQ(service.stopWith(SIGTERM), 0);
    const std::string out = service.output();
    std::vector<std::string> forged;
    for (size_t start = 0; start < out.size();) {
        // find returns npos for a last piece without a line break. Clamping it to out.size() keeps
        // that piece as a line and ends the loop.
        const size_t end = std::min(out.find('\n', start), out.size());
        const std::string line = out.substr(start, end - start);
        if (line.find("FORGED") != std::string::npos)
            forged.push_back(line);
        start = end + 1;
    }
    // There are four lines holding FORGED, one per case. The per-case count below ties each line
    // to its expected text.
    ASSERT_EQ(forged.size(), std::size(cases)) << out;
    // The server's threads may log the requests in another order than they were sent.
    for (const auto& c : cases)
        EXPECT_EQ(
            std::count_if(forged.begin(), forged.end(),
                          [&](const std::string& line) { return line.find(c.shown) != std::string::npos; }),
            1)
            << c.shown << "\n"
            << out;
    // The explicit size 5 keeps the leading NUL inside the string. Built from the pointer alone,
    // the string would stop at that NUL, be empty, and the search would find nothing.
    for (const std::string& line : forged)
        EXPECT_EQ(line.find_first_of(std::string("\0\r\t\x1b\x7f", 5)), std::string::npos) << line;
}

// The listener answers GET /MAJ with 200 and appends one line per call to the record file, with
// the headers quoted.
TEST(WorkstationListenerProcess, RecordsCallsUntilSigint) {
    QTemporaryDir dir;
    const fs::path record = dir.filePath("calls.txt").toStdString();
    ServerProcess listener("workstation-listener", {"--listen", "127.0.0.1:0", "--record", q(record)},
                           dir.filePath("ready").toStdString());
    ASSERT_TRUE(listener.waitReady()) << listener.output();

    httplib::Client client("127.0.0.1", listener.port());
    const auto result = client.Get(
        "/MAJ", {{"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}, {"Accept", "text/html, */*"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // The recorded line ends with a line break right after the Accept header.
    EXPECT_NE(readBytes(record).find(" GET /MAJ 200 User-Agent=\"Mozilla/3.0 (compatible; Indy Library)\" "
                                     "Accept=\"text/html, */*\"\n"),
              std::string::npos);

    // SIGINT must end the listener with code 0.
    EXPECT_EQ(listener.stopWith(SIGINT), 0);
    EXPECT_NE(listener.output().find(" GET /MAJ 200 "), std::string::npos);
}

// Each make-package test works in its own temporary folder.
class MakePackage : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    // The package's entry names and its first entry's content, read as the updater reads it.
    std::pair<std::vector<std::string>, std::string> unpack(const std::string& package,
                                                            const std::string& password = "-vorpa") const {
        // The package is read with the platform's ZipReader and a password. With a wrong password
        // the read throws ZipError, as the standard-input test expects.
        halvio::platform::ZipReader reader;
        reader.setPassword(password);
        reader.open(package);
        std::vector<std::string> names;
        // entryCount is a 64-bit count, hence the index type.
        for (std::uint64_t i = 0; i < reader.entryCount(); ++i)
            names.push_back(reader.entryName(i));
        return {names, reader.extractFirst()};
    }

    QTemporaryDir m_dir;
};

TEST_F(MakePackage, PackagesAFileByteForByte) {
    // The content has 256 byte values followed by 300000 noise bytes, so every byte value is
    // carried.
    const std::string content = allByteValues() + noiseBytes(300000, 4);
    writeBytes(path("HALVIO.EXE"), content);
    const Finished run =
        runTool("make-package", {"--file", m_dir.filePath("HALVIO.EXE"), m_dir.filePath("halvio.zip")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto [names, first] = unpack(path("halvio.zip"));
    // The single entry keeps the input file's name.
    EXPECT_EQ(names, std::vector<std::string>{"HALVIO.EXE"});
    EXPECT_TRUE(first == content);
}

// There are two --script options, the second holding a line break. Each line becomes its own
// CRLF-ended line, É becomes one byte, and the entry is the output name with .sql.
TEST_F(MakePackage, ScriptLinesBecomeWindows1252WithCrLf) {
    const Finished run =
        runTool("make-package", {"--script", "update md set actif=1", "--script",
                                 QString::fromUtf8("update setup set nom='Élise'\nupdate setup set km=1"),
                                 m_dir.filePath("sql_fix.zip")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto [names, first] = unpack(path("sql_fix.zip"));
    EXPECT_EQ(names, std::vector<std::string>{"sql_fix.sql"});
    EXPECT_EQ(first, "update md set actif=1\r\nupdate setup set nom='\xC9lise'\r\nupdate setup set km=1\r\n");
}

// --stdin takes the content from standard input and --entry-name names it. The extra file is added
// after it, and --password replaces the default.
TEST_F(MakePackage, StandardInputEntryNameExtraEntriesAndPassword) {
    writeBytes(path("extra.txt"), "ignored by the updater");
    const std::string input = noiseBytes(5000, 8);
    const Finished run =
        runTool("make-package",
                {"--stdin", "--entry-name", "contenu.bin", "--extra-file", m_dir.filePath("extra.txt"),
                 "--password", "-autre", m_dir.filePath("other.zip")},
                input);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto [names, first] = unpack(path("other.zip"), "-autre");
    EXPECT_EQ(names, (std::vector<std::string>{"contenu.bin", "extra.txt"}));
    EXPECT_TRUE(first == input);
    // The default password does not open this package, so unpack throws.
    EXPECT_THROW(unpack(path("other.zip")), halvio::platform::ZipError);
}

// The argument sets are: output only, content only, two contents, and two outputs. Each must end
// with code 2.
TEST_F(MakePackage, NeedsExactlyOneContentAndAnOutput) {
    writeBytes(path("f"), "x");
    for (const QStringList& arguments :
         {QStringList{m_dir.filePath("p.zip")}, QStringList{"--file", m_dir.filePath("f")},
          QStringList{"--file", m_dir.filePath("f"), "--stdin", m_dir.filePath("p.zip")},
          QStringList{"--file", m_dir.filePath("f"), m_dir.filePath("p.zip"), m_dir.filePath("q.zip")}})
        EXPECT_EQ(runTool("make-package", arguments).exitCode, 2) << arguments.join(' ').toStdString();
    // None of the refused runs may leave p.zip behind.
    EXPECT_FALSE(fs::exists(path("p.zip")));
    // A content file that is missing is a run-time error with code 1.
    EXPECT_EQ(
        runTool("make-package", {"--file", m_dir.filePath("missing"), m_dir.filePath("p.zip")}).exitCode, 1);
}

TEST_F(MakePackage, MakesAMissingFolderAndNamesTheOneItCannotWrite) {
    // Neither catalog nor catalog/packages exists yet, and both must be made.
    const fs::path nested = path("catalog") + "/packages/halvio.zip";
    const Finished made = runTool("make-package", {"--script", "update setup set km=0", q(nested)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(unpack(nested.string()).second, "update setup set km=0\r\n");

    writeBytes(path("plain-file"), "x");
    // plain-file is a file, so the folder under it cannot be made, and the message names that
    // folder.
    const Finished underAFile =
        runTool("make-package", {"--script", "x", m_dir.filePath("plain-file/packages/p.zip")});
    EXPECT_EQ(underAFile.exitCode, 1);
    EXPECT_NE(underAFile.err.find("cannot create the folder " + path("plain-file/packages")),
              std::string::npos)
        << underAFile.err;

    // A folder that exists and takes no new file, even from root.
    const Finished unwritable = runTool("make-package", {"--script", "x", "/proc/halvio-package.zip"});
    EXPECT_EQ(unwritable.exitCode, 1);
    // The message names the file and its folder, followed by the reason after the colon.
    EXPECT_NE(unwritable.err.find("cannot write /proc/halvio-package.zip in the folder /proc: "),
              std::string::npos)
        << unwritable.err;
}

// A content that the updater would refuse to unpack (a zip bomb's size) makes no package: the vendor
// hears it at once instead of from the clinics. The file is sparse: nothing of it is read.
TEST_F(MakePackage, RefusesAContentLargerThanTheUpdaterUnpacks) {
    // The file is extended to kMaxEntrySize + 1 = 268435457 bytes, which the message sets against
    // 268435456.
    writeBytes(path("large.bin"), "");
    fs::resize_file(path("large.bin"), halvio::platform::ZipReader::kMaxEntrySize + 1);
    const Finished refused = runTool("make-package", {"--file", q(path("large.bin")), q(path("large.zip"))});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(
        refused.err.find("the content has 268435457 bytes, more than the 268435456 that the updater unpacks"),
        std::string::npos)
        << refused.err;
    // A refused content leaves no output file.
    EXPECT_FALSE(fs::exists(path("large.zip")));
}

// The vendor's check before publishing: one FILE:LINE: REASON line per fault, exit code 1; none and 0
// once mended.
TEST(UpdateServiceCheck, NamesEveryFaultThenPassesTheMendedCatalog) {
    CatalogFixture catalog;
    catalog.writePackageList("# the packages of every clinic\n"
                             "HALVIO|2004.05.12 10:22:33|Nouvelle version\n"
                             "GABARITS|12/05/2004|Lettres\n"
                             "UPDATEDIAG|2004.05.13 08:00:00|Renum\xC3\xA9rotation \xE2\x9C\x93\n"
                             "MISSING|2004.05.14 00:00:00|Sans fichier\n");
    for (const char* file : {"halvio.zip", "gabarits.zip", "updatediag.zip"})
        catalog.writePackageFile(file, "package");
    // EMPTY has no fields, and the updater refuses its reply, reported without a line number.
    catalog.writeClient("EMPTY", "");
    catalog.writeClient("COMMA", "nom=Clinique du Lac\nescompte=15,5\nID=47\n");
    catalog.writeClient("GOOD",
                        "nom=Clinique du Parc\nescompte=15\nID=47\npackage=SQL_A|2004.05.11|Script\n");
    catalog.writePackageFile("sql_a.zip", "package");
    // HALVIO again, for one clinic, with another date; sql_b under two spellings is one file.
    catalog.writeClient("TWICE",
                        "ID=1\npackage=HALVIO|2004.06.01 00:00:00|Pour ce client\n"
                        "package=SQL_B|2004.06.01 00:00:00|x\npackage= sql_b|2004.06.02 00:00:00|x\n");
    catalog.writePackageFile("sql_b.zip", "package");

    // --check reads the catalog without serving and prints one line per problem on standard
    // output. Lines are matched by their start, in any order.
    const Finished faulty = runTool("update-service", {"--check", q(catalog.catalog())});
    EXPECT_EQ(faulty.exitCode, 1) << faulty.err;
    const std::vector<std::string> expected = {
        "packages.txt:4: UTF-8 text with a character that Windows-1252 has not",
        "packages.txt:3: the date \"12/05/2004\" is not yyyy.mm.dd hh:nn:ss",
        "clients/COMMA.txt:2: the updater refuses the reply: ",
        "packages.txt:5: no package file packages/missing.zip",
        "clients/EMPTY.txt: the updater refuses the reply: ",
        "clients/GOOD.txt:4: the date \"2004.05.11\" is not yyyy.mm.dd hh:nn:ss",
        "clients/TWICE.txt:2: the package HALVIO is offered twice (also at packages.txt:2, both "
        "packages/halvio.zip): an updater would install it twice in one run",
        "clients/TWICE.txt:4: the package sql_b is offered twice (also at clients/TWICE.txt:3, both "
        "packages/sql_b.zip)",
    };
    // SkipEmptyParts drops the empty piece after the last line break.
    const QStringList lines = QString::fromStdString(faulty.out).split('\n', Qt::SkipEmptyParts);
    for (const std::string& start : expected)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& line) { return line.toStdString().rfind(start, 0) == 0; }))
            << start << "\n"
            << faulty.out;
    EXPECT_NE(
        faulty.out.find("clients/COMMA.txt:2: the updater refuses the reply: R\xC3\xA9ponse du serveur"),
        std::string::npos)
        << "the updater's reason, in UTF-8:\n"
        << faulty.out;
    // The offending value itself appears in the output.
    EXPECT_NE(faulty.out.find("15,5"), std::string::npos) << faulty.out;
    // Every output line begins with a catalog path, so nothing else reaches standard output.
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("packages.txt:") || line.startsWith("clients/") ||
                    line.startsWith("packages/"))
            << line.toStdString();

    // The mended catalog has full dates and Windows-1252 text, drops GABARITS from the list, and
    // gives TWICE a single package.
    catalog.writePackageList("HALVIO|2004.05.12 10:22:33|Nouvelle version\n"
                             "UPDATEDIAG|2004.05.13 08:00:00|Renum\xC3\xA9rotation\n");
    catalog.writeClient("EMPTY", "ID=0\n");
    catalog.writeClient("TWICE", "ID=1\npackage=SQL_B|2004.06.01 00:00:00|x\n");
    catalog.writeClient("COMMA", "nom=Clinique du Lac\nescompte=15.5\nID=47\n");
    catalog.writeClient("GOOD",
                        "nom=Clinique du Parc\nescompte=15\nID=47\npackage=SQL_A|2004.05.11 09:00:00|x\n");
    // Package files that the updater unpacks, and none that no line offers.
    for (const char* file : {"halvio.zip", "updatediag.zip", "sql_a.zip", "sql_b.zip"})
        writePackageArchive(catalog.catalog() / "packages" / file, "contenu");
    fs::remove(catalog.catalog() / "packages" / "gabarits.zip");
    const Finished mended = runTool("update-service", {"--check", q(catalog.catalog())});
    EXPECT_EQ(mended.exitCode, 0) << mended.out << mended.err;
    // A clean catalog prints nothing at all.
    EXPECT_EQ(mended.out, "");
    // A catalog folder that does not exist fails with code 1.
    EXPECT_EQ(runTool("update-service", {"--check", q(catalog.path("none"))}).exitCode, 1);
}

TEST(KeyCommand, MakesAnOwnerOnlyKeyOnceAndTheServiceRefusesAKeyOthersMayRead) {
    CatalogFixture catalog;
    // Two folders to make, under one that exists and that others may read (left as it is).
    fs::permissions(catalog.path(""), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    // The outer folder's mode is saved so the test can show keygen leaves it as it was.
    const fs::perms outerBefore = fs::status(catalog.path("")).permissions();
    const fs::path key = catalog.path("etc/halvio/vendor.key");
    const QString keyArgument = QString::fromStdString(key.string());
    const Finished made = runTool("update-service", {"keygen", "--private", keyArgument});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(made.out.size(), 45u) << made.out; // 44 characters of base64 and the line end
    // The build flag for the public key goes to standard error, while standard output holds only
    // the key line.
    EXPECT_NE(made.err.find("-DHALVIO_VENDOR_PUBLIC_KEY="), std::string::npos) << made.err;
    // The key file is mode 0600, and each folder keygen made is 0700, unlike the outer folder's
    // 0755.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const char* folder : {"etc", "etc/halvio"})
        EXPECT_EQ(fs::status(catalog.path(folder)).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
    EXPECT_EQ(fs::status(catalog.path("")).permissions(), outerBefore);
    const std::string privateKey = readBytes(key);

    // A second keygen on the same path fails, and the file keeps its bytes.
    const Finished again = runTool("update-service", {"keygen", "--private", keyArgument});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("never overwritten"), std::string::npos) << again.err;
    EXPECT_EQ(readBytes(key), privateKey);

    // public-key reads the stored private key and prints the same line keygen printed.
    const Finished shown = runTool("update-service", {"public-key", "--private", keyArgument});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, made.out);

    // Once group and others may read the key, the service refuses to start with code 1.
    fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    const Finished refused = runTool("update-service", {"--catalog", q(catalog.catalog()), "--listen",
                                                        "127.0.0.1:0", "--signing-key", keyArgument});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("readable by its owner only"), std::string::npos) << refused.err;

    // Owner-only access is restored, so the permission check passes and only the content is at
    // issue.
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    writeBytes(key, "not a key\n");
    const Finished unreadable = runTool("update-service", {"public-key", "--private", keyArgument});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_NE(unreadable.err.find("holds no signing key"), std::string::npos) << unreadable.err;
}

} // namespace
