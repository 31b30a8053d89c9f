// The report exchange with the update service: the report is kept byte for byte and the reply is the
// client's catalog entry in the package list grammar.
#include "CatalogFixture.h"
#include "ServiceTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

using namespace halvio::test;
namespace fs = std::filesystem;

namespace {

// One HTTP/1.0 request read to its end: the server closes first, so its side of the connection is left
// in TIME_WAIT on its port.
bool requestUntilServerCloses(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    // sizeof request - 1 leaves out the terminating NUL, and a partial send counts as failure.
    ok = ok && ::send(s, request, sizeof request - 1, 0) == static_cast<ssize_t>(sizeof request - 1);
    char buffer[512];
    // The loop reads until recv returns 0 when the server closes, or -1 on an error; the bytes
    // themselves are thrown away.
    while (ok && ::recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(s);
    // Only connect and send are reported; how the reading ended is not checked.
    return ok;
}

// 3 MiB plus 5 bytes is 3145733, the taille that the HALVIO line in commonPackageLines expects.
const std::string kHalvioBytes = noiseBytes((3u << 20) + 5, 1);

// Before each test, writes into m_catalog a client entry C0042, a package list and three package
// files whose sizes match the expected replies.
class ReportExchange : public ::testing::Test {
protected:
    ReportExchange() {
        // The entry uses CRLF lines, a comment, Latin-1 bytes and four statement lines, three of
        // them empty. The first test expects the comment dropped, nom, escompte and ID joined by
        // '|', and the statements joined by '|' on their own line with the empty ones kept:
        // "|update md set actif=1 where id=3||".
        m_catalog.writeClient("C0042",
                              "# clinic of the tests\r\n"
                              "nom=Clinique du Parc \xC9t\xE9\r\n"
                              "escompte=15\r\n"
                              "ID=47\r\n"
                              "statement=\r\n"
                              "statement=update md set actif=1 where id=3\r\n"
                              "statement=\r\n"
                              "statement=\r\n"
                              "package=SQL_LOCAL|2004/05/11 09:00:00|Script de la clinique \xE0 part\r\n");
        // The list uses LF lines. The '#' line must not appear in the reply, the UPDATEDIAG
        // description must keep its own '|', and MISSING has no file, so its reply gives taille=0
        // and the log names missing.zip.
        m_catalog.writePackageList("HALVIO|2004.05.12 10:22:33|Nouvelle version du programme\n"
                                   "# UNPUBLISHED|2004.05.12 10:22:33|x\n"
                                   "UPDATEDIAG|2004.05.13 08:00:00|Renum\xE9rotation|avec barre\n"
                                   "MISSING|2004.05.14 00:00:00|\n");
        m_catalog.writePackageFile("halvio.zip", kHalvioBytes);
        // 812 and 182 bytes are the taille values expected for UPDATEDIAG and SQL_LOCAL.
        m_catalog.writePackageFile("updatediag.zip", noiseBytes(812, 2));
        m_catalog.writePackageFile("sql_local.zip", noiseBytes(182, 3));
    }

    // These are the reply lines for the shared list, in list order, with named fields and CRLF
    // endings; the client's own package= lines follow them in each reply.
    static std::string commonPackageLines() {
        return "nom=HALVIO|dates=2004.05.12 10:22:33|taille=3145733|description=Nouvelle version du "
               "programme\r\n"
               "nom=UPDATEDIAG|dates=2004.05.13 08:00:00|taille=812|description=Renum\xE9rotation|avec "
               "barre\r\n"
               "nom=MISSING|dates=2004.05.14 00:00:00|taille=0|description=\r\n";
    }

    CatalogFixture m_catalog;
};

TEST_F(ReportExchange, ReplyIsTheClientsEntryAndTheReportIsKeptByteForByte) {
    RunningService running(m_catalog);
    const std::string report =
        "update client set adres1='1 rue \xC9milie'\r\nFAX=" + allByteValues() + "\r\n";
    const auto result = running.client().Post("/C0042.maj", report, "text/html");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    // The reply is made in this order: the entry line, the statements line, the shared packages,
    // then the client's packages.
    EXPECT_EQ(result->body, "nom=Clinique du Parc \xC9t\xE9|escompte=15|ID=47\r\n"
                            "|update md set actif=1 where id=3||\r\n" +
                                commonPackageLines() +
                                "nom=SQL_LOCAL|dates=2004/05/11 09:00:00|taille=182|description=Script de la "
                                "clinique \xE0 part\r\n");

    const auto stored = running.service().storedReports();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].parent_path(), m_catalog.reports());
    // rfind with position 0 checks only that the name starts with C0042_; the rest of the name is
    // not fixed.
    EXPECT_EQ(stored[0].filename().string().rfind("C0042_", 0), 0u) << stored[0];
    // Comparing with == inside EXPECT_TRUE means a failure does not print the binary report.
    EXPECT_TRUE(readBytes(stored[0]) == report);

    // in= is the request body size and out= the reply body size, both in bytes.
    EXPECT_TRUE(running.waitForLogLine(" POST /C0042.maj 200 in=" + std::to_string(report.size()) +
                                       " out=" + std::to_string(result->body.size())));
    EXPECT_TRUE(running.waitForLogLine("missing-package-file=missing.zip"));
    EXPECT_TRUE(running.waitForLogLine("report=" + stored[0].string()));
}

TEST_F(ReportExchange, EveryReportGetsAFileOfItsOwnEvenWithinOneSecond) {
    RunningService running(m_catalog);
    // Two empty bodies and a lone NUL byte are sent back to back, so each file name must differ
    // even within the same second and even when the contents are identical.
    const std::vector<std::string> bodies = {"", "first", "", std::string(1, '\0'), "second"};
    for (const std::string& body : bodies) {
        const auto result = running.client().Post("/C0042.maj", body, "text/html");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
    }
    const auto stored = running.service().storedReports();
    ASSERT_EQ(stored.size(), bodies.size());
    // Putting the paths in a set makes duplicates collapse, so an equal size proves all paths are
    // distinct.
    EXPECT_EQ(std::set<fs::path>(stored.begin(), stored.end()).size(), bodies.size());
    // Checking contents by index also proves that storedReports lists files in the order they were
    // sent.
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_TRUE(readBytes(stored[i]) == bodies[i]) << i;
    // Counting the directory entries shows the service left no files other than the reports.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_catalog.reports()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(bodies.size()));
}

TEST_F(ReportExchange, ReportsAreNotOverwrittenByALaterServiceRun) {
    fs::path first;
    {
        RunningService running(m_catalog);
        ASSERT_TRUE(running.client().Post("/C0042.maj", "run one", "text/html"));
        first = running.service().storedReports().at(0);
    }
    // The first RunningService was destroyed at the end of the block, so this is a new run that
    // writes into the same reports directory.
    RunningService running(m_catalog);
    ASSERT_TRUE(running.client().Post("/C0042.maj", "run two", "text/html"));
    // The new run must choose a new name rather than reuse the first path, and the first file must
    // keep its bytes.
    EXPECT_NE(running.service().storedReports().at(0), first);
    EXPECT_EQ(readBytes(first), "run one");
}

TEST_F(ReportExchange, UnknownClientGetsTheDefaultEntry) {
    m_catalog.writeClient("default", "nom=Nouveau client\nescompte=\nID=0\n");
    RunningService running(m_catalog);
    // An unknown name, the known name in lower case, and an empty name all get the default entry,
    // so lookup is case-sensitive.
    for (const char* path : {"/NOUVEAU.maj", "/c0042.maj", "/.maj"}) {
        const auto result = running.client().Post(path, "x", "text/html");
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
        // The default entry has no statement lines, so the second line is empty, and it has no
        // package= lines, so nothing follows the shared ones.
        EXPECT_EQ(result->body, "nom=Nouveau client|escompte=|ID=0\r\n\r\n" + commonPackageLines()) << path;
    }
    // Each of the three reports is kept, even though they were answered with the default entry.
    EXPECT_EQ(running.service().storedReports().size(), 3u);
}

// A clinic the catalog has no entry for, and no default entry, is refused: the built-in entry's empty
// name, discount and event prefix would be written into its SETUP. Its report is kept all the same.
TEST_F(ReportExchange, UnknownClientWithoutDefaultIsRefusedAndItsReportIsKept) {
    RunningService running(m_catalog);
    const auto result = running.client().Post("/NOUVEAU.maj", "report of a new clinic", "text/html");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(result->body, "");
    // in=22 is the length of "report of a new clinic"; the log still gives a report path for the
    // refused request.
    EXPECT_TRUE(running.waitForLogLine(" POST /NOUVEAU.maj 403 in=22 out=0 report="));
    EXPECT_TRUE(running.waitForLogLine("refused: no clients/NOUVEAU.txt and no clients/default.txt"));
    ASSERT_EQ(running.service().storedReports().size(), 1u);
    EXPECT_EQ(readBytes(running.service().storedReports()[0]), "report of a new clinic");
    // The clinic with its entry is served as before.
    const auto known = running.client().Post("/C0042.maj", "report", "text/html");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->status, 200);
}

TEST_F(ReportExchange, MalformedClientFileIs500) {
    // The second line has no '=', and the fault is logged with the file name and line number 2.
    m_catalog.writeClient("BROKEN", "nom=x\nnot a setting\n");
    RunningService running(m_catalog);
    const auto result = running.client().Post("/BROKEN.maj", "x", "text/html");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_TRUE(running.waitForLogLine("fault=clients/BROKEN.txt:2: key=value expected"));
}

TEST_F(ReportExchange, CatalogChangesApplyToTheNextRequest) {
    RunningService running(m_catalog);
    // The list is rewritten after start, so the reply shows whether the list is read again for
    // each request. \x63\x65 spells "ce" as escapes because a literal c right after \xE9 would be
    // read as part of that hex escape.
    m_catalog.writePackageList("HALVIO|2004.06.01 00:00:00|Plus r\xE9\x63\x65nte\n");
    const auto result = running.client().Post("/C0042.maj", "x", "text/html");
    ASSERT_TRUE(result);
    // The literal is split after \xE9 for the same reason; SQL_LOCAL directly after HALVIO shows
    // the old entries are gone.
    EXPECT_NE(result->body.find("nom=HALVIO|dates=2004.06.01 00:00:00|taille=3145733|description=Plus r\xE9"
                                "cente\r\nnom=SQL_LOCAL|"),
              std::string::npos)
        << result->body;
}

TEST_F(ReportExchange, OtherRequestsAre404) {
    RunningService running(m_catalog);
    auto client = running.client();
    const struct {
        const char* method;
        const char* path;
    } cases[] = {
        {"GET", "/C0042.maj"},        {"GET", "/"},          {"POST", "/"},
        {"POST", "/kliso/C0042.maj"}, {"POST", "/C0042.ma"}, {"PUT", "/C0042.maj"},
        {"GET", "/kliso/update/"},
    };
    // The cases cover a wrong method, the root path, a directory prefix on a report, a wrong
    // suffix and the package directory itself.
    for (const auto& c : cases) {
        httplib::Result result = std::string(c.method) == "GET"    ? client.Get(c.path)
                                 : std::string(c.method) == "POST" ? client.Post(c.path, "x", "text/html")
                                                                   : client.Put(c.path, "x", "text/html");
        ASSERT_TRUE(result) << c.method << " " << c.path;
        EXPECT_EQ(result->status, 404) << c.method << " " << c.path;
    }
    // None of these requests may store a report.
    EXPECT_TRUE(running.service().storedReports().empty());
}

TEST_F(ReportExchange, ServesEveryAddressItIsGiven) {
    // Port 0 lets the system pick a free port for each address.
    RunningService running(m_catalog, {{"127.0.0.1", 0}, {"127.0.0.2", 0}, {"127.0.0.3", 0}});
    ASSERT_EQ(running.service().boundAddresses().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto result = running.client(i).Post("/C0042.maj", "via " + std::to_string(i), "text/html");
        ASSERT_TRUE(result) << i;
        EXPECT_EQ(result->status, 200);
        // Each log line names the local address the request arrived on, so all three listeners are
        // shown to be in use.
        EXPECT_TRUE(running.waitForLogLine(halvio::tools::toText(running.service().boundAddresses()[i]) +
                                           " POST /C0042.maj 200"));
    }
    EXPECT_EQ(running.service().storedReports().size(), 3u);
}

TEST_F(ReportExchange, AnAddressInUseFailsTheStartAndReleasesTheOthers) {
    RunningService first(m_catalog);
    const int taken = first.port();
    int released = 0;
    {
        RunningService probe(m_catalog, {{"127.0.0.2", 0}});
        released = probe.port();
    }
    // The released address is listed before the taken one, so a start that binds in list order
    // already holds it when the second bind fails.
    const std::vector<halvio::tools::ListenAddress> both = {{"127.0.0.2", released}, {"127.0.0.1", taken}};
    halvio::tools::UpdateService second({m_catalog.catalog(), m_catalog.reports(), both, {}});
    EXPECT_THROW(second.start(), std::runtime_error);
    // After the failed start, no address is reported as bound.
    EXPECT_TRUE(second.boundAddresses().empty());

    // The address bound before the failure was let go, and the service that holds the port still answers.
    RunningService third(m_catalog, {{"127.0.0.2", released}});
    // Binding the exact released port again shows the failed start gave it up.
    EXPECT_EQ(third.port(), released);
    const auto result = first.client().Post("/C0042.maj", "x", "text/html");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST_F(ReportExchange, APortJustLeftByAnotherServerIsTakenAtOnce) {
    int port = 0;
    {
        httplib::Server other; // with the library's own socket options
        other.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("x", "text/plain");
        });
        port = other.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        std::thread serving([&] { other.listen_after_bind(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return other.is_running(); }));
        // The server closes first here, which leaves its side of the connection in TIME_WAIT on
        // port.
        EXPECT_TRUE(requestUntilServerCloses(port));
        other.stop();
        serving.join();
    }
    RunningService running(m_catalog, {{"127.0.0.1", port}});
    // The service must take exactly that port while it is still in TIME_WAIT, not just some free
    // port.
    EXPECT_EQ(running.port(), port);
    const auto result = running.client().Post("/C0042.maj", "x", "text/html");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

} // namespace
