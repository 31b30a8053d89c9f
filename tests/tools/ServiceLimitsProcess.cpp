// The service's limits on the open internet, each met through the real process with the limit set low
// by --limit: what a client past it gets, what the log says, and that the others are served.
#include "CatalogFixture.h"
#include "Crypto.h"
#include "FileDescriptor.h"
#include "OutcomeMessage.h"
#include "PackageArchives.h"
#include "SignedReply.h"
#include "ToolRuns.h"
#include "TricklingClients.h"

#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>

using namespace halvio::test;
namespace fs = std::filesystem;
namespace crypto = halvio::platform::crypto;

namespace {

class ServiceLimits : public ::testing::Test {
protected:
    ServiceLimits() { m_catalog.writeClient("default", "nom=Clinique\nescompte=15\nID=47\n"); }

    // The service with these --limit values (and more arguments), on a free loopback port.
    std::unique_ptr<ServerProcess> start(const QStringList& limits, const QStringList& more = {}) {
        QStringList arguments{"--catalog", q(m_catalog.catalog()), "--reports", q(m_catalog.reports()),
                              "--listen",  "127.0.0.1:0"};
        for (const QString& limit : limits)
            arguments << "--limit" << limit;
        auto service =
            std::make_unique<ServerProcess>("update-service", arguments + more, m_catalog.path("ready"));
        EXPECT_TRUE(service->waitReady()) << service->output();
        return service;
    }

    static int connectFrom(const char* source, int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }

    // A report posted from a loopback address of the test's choice; the whole answer, read until the
    // service closes.
    static std::string postFrom(const char* source, int port, const std::string& code,
                                const std::string& body) {
        halvio::platform::FileDescriptor s(connectFrom(source, port));
        const std::string request = "POST /" + code +
                                    ".maj HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body;
        if (s.get() < 0 || ::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0)
            return {};
        return readUntilClosed(s.get());
    }

    static std::string readUntilClosed(int s) {
        std::string received;
        char buffer[65536];
        for (ssize_t got; (got = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, static_cast<size_t>(got));
        return received;
    }

    static std::string status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

    size_t storedReports() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_catalog.reports()), {}));
    }

    CatalogFixture m_catalog;
};

TEST_F(ServiceLimits, ConnectionsPerAddressAndTheWholeTimeOfARequest) {
    auto service = start({"connections-per-address=4", "request-seconds=3"});
    {
        TricklingClients slow(service->port(), 10, {"127.0.0.2"});
        ASSERT_EQ(slow.connected(), 10u);
        // The six past the limit are told 503 and closed at once; the four within it are held.
        size_t refused = 0;
        for (const int s : slow.sockets()) {
            pollfd entry{s, POLLIN, 0};
            if (::poll(&entry, 1, 2000) > 0) {
                char buffer[256] = {};
                if (::recv(s, buffer, sizeof buffer - 1, MSG_PEEK) > 0 &&
                    std::string(buffer).rfind("HTTP/1.0 503 Service Unavailable\r\n", 0) == 0)
                    ++refused;
            }
        }
        EXPECT_EQ(refused, 6u);
        // Another address is served meanwhile.
        EXPECT_EQ(status(postFrom("127.0.0.1", service->port(), "C1", "rapport")), "HTTP/1.1 200 OK");
        // The four held ones, still trickling, are ended once their request has had its 3 seconds.
        for (const int s : slow.sockets()) {
            pollfd entry{s, POLLIN, 0};
            ASSERT_GT(::poll(&entry, 1, 30000), 0) << "a trickling connection was kept past its time";
        }
        // Their address may connect again.
        EXPECT_EQ(status(postFrom("127.0.0.2", service->port(), "C1", "rapport")), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(service->stopWith(SIGTERM), 0);
}

TEST_F(ServiceLimits, ReportSizeRatesAndTheReportsFolder) {
    auto service = start({"report-bytes=1000", "reports-per-address-per-minute=3",
                          "reports-per-code-per-hour=4", "reports-folder-bytes=3500"});
    const int port = service->port();
    struct Case {
        const char* source;
        std::string code;
        size_t bytes;
        const char* status;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "C1", 1001, "HTTP/1.1 413 Payload Too Large", false}, // report-bytes, before any count
        {"127.0.0.1", "C1", 1000, "HTTP/1.1 200 OK", true},
        {"127.0.0.1", "C2", 1000, "HTTP/1.1 200 OK", true},
        {"127.0.0.1", "C3", 1000, "HTTP/1.1 200 OK", true},
        {"127.0.0.1", "C4", 10, "HTTP/1.1 429 Too Many Requests", false}, // a 4th from one address
        {"127.0.0.2", "C1", 10, "HTTP/1.1 200 OK", true},
        {"127.0.0.3", "C1", 10, "HTTP/1.1 200 OK", true},
        {"127.0.0.4", "C1", 10, "HTTP/1.1 200 OK", true},
        {"127.0.0.5", "C1", 10, "HTTP/1.1 429 Too Many Requests", false}, // a 5th of one code
        {"127.0.0.5", "C5", 600, "HTTP/1.1 200 OK", false},               // answered, but the folder is full
    };
    size_t expectedStored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.code + " " + std::to_string(c.bytes));
        EXPECT_EQ(status(postFrom(c.source, port, c.code, std::string(c.bytes, 'r'))), c.status);
        expectedStored += c.stored ? 1 : 0;
        EXPECT_EQ(storedReports(), expectedStored);
    }
    // A run's outcome counts against the same folder: answered, not stored.
    halvio::OutcomeMessage outcome;
    outcome.updater = "1.0.0";
    outcome.key = "unsigned";
    outcome.run = halvio::OutcomeRun::Failed;
    outcome.cause = std::string(480, 'c'); // more than the 470 bytes the folder has left
    const std::string body = halvio::outcomeMessageBody(outcome);
    const std::string request =
        "POST /kliso/outcome/C5 HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body;
    halvio::platform::FileDescriptor s(connectFrom("127.0.0.6", port));
    ASSERT_GT(::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL), 0);
    EXPECT_EQ(status(readUntilClosed(s.get())), "HTTP/1.1 200 OK");
    EXPECT_FALSE(fs::exists(m_catalog.reports() / "outcomes" / "C5"));
    EXPECT_EQ(service->stopWith(SIGTERM), 0);
    const std::string out = service->output();
    for (const char* note :
         {" POST /C1.maj 413 in=0 out=0 limit: report-bytes (1001 bytes announced, at most 1000)",
          " POST /C4.maj 429 in=0 out=0 limit: reports-per-address-per-minute (3 from 127.0.0.1)",
          " POST /C1.maj 429 in=0 out=0 limit: reports-per-code-per-hour (4)", " POST /C5.maj 200 in=600 ",
          "report-not-stored: limit: reports-folder-bytes (3500)",
          "outcome-not-stored: limit: reports-folder-bytes (3500)"})
        EXPECT_NE(out.find(note), std::string::npos) << note << "\n" << out;
}

// Run outcomes have rates of their own, per address and per code, apart from the reports': past them an
// outcome is refused with 429 before its body is read, and nothing is stored.
TEST_F(ServiceLimits, OutcomeRatesPerAddressAndPerCode) {
    auto service = start({"outcomes-per-address-per-minute=2", "outcomes-per-code-per-hour=3"});
    const int port = service->port();
    halvio::OutcomeMessage outcome;
    outcome.updater = "1.0.0";
    outcome.key = "unsigned";
    outcome.run = halvio::OutcomeRun::Completed;
    const std::string body = halvio::outcomeMessageBody(outcome);
    auto postOutcome = [&](const char* source, const std::string& code) {
        halvio::platform::FileDescriptor s(connectFrom(source, port));
        const std::string request = "POST /kliso/outcome/" + code +
                                    " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body;
        if (s.get() < 0 || ::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0)
            return std::string();
        return status(readUntilClosed(s.get()));
    };
    auto storedOutcomes = [&](const std::string& code) {
        const fs::path folder = m_catalog.reports() / "outcomes" / code;
        return fs::exists(folder) ? static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}))
                                  : 0u;
    };
    struct Case {
        const char* source;
        const char* code;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "C1", "HTTP/1.1 200 OK"},
        {"127.0.0.1", "C2", "HTTP/1.1 200 OK"},
        {"127.0.0.1", "C3", "HTTP/1.1 429 Too Many Requests"}, // a 3rd from one address
        {"127.0.0.2", "C1", "HTTP/1.1 200 OK"},
        {"127.0.0.3", "C1", "HTTP/1.1 200 OK"},
        {"127.0.0.4", "C1", "HTTP/1.1 429 Too Many Requests"}, // a 4th of one code
        {"127.0.0.4", "C4", "HTTP/1.1 200 OK"},
    };
    std::map<std::string, size_t> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.code);
        EXPECT_EQ(postOutcome(c.source, c.code), c.status);
        expected[c.code] += std::string(c.status) == "HTTP/1.1 200 OK" ? 1 : 0;
        for (const auto& [code, count] : expected)
            EXPECT_EQ(storedOutcomes(code), count) << code;
    }
    // The reports' own rates are untouched: the address and the code past their outcomes report.
    EXPECT_EQ(status(postFrom("127.0.0.1", port, "C1", "rapport")), "HTTP/1.1 200 OK");
    EXPECT_EQ(service->stopWith(SIGTERM), 0);
    const std::string out = service->output();
    for (const char* note :
         {" POST /kliso/outcome/C3 429 in=0 out=0 limit: outcomes-per-address-per-minute (2 from 127.0.0.1)",
          " POST /kliso/outcome/C1 429 in=0 out=0 limit: outcomes-per-code-per-hour (3)"})
        EXPECT_NE(out.find(note), std::string::npos) << note << "\n" << out;
}

// Reports whose bodies are on their way hold their announced size of the memory budget: past it a
// report is refused before its body is read, and once one ends its share serves the next.
TEST_F(ServiceLimits, ReportsBeingReceivedHoldNoMoreThanTheirMemoryBudget) {
    // The rates lifted: the attempts below until the budget is full must not be refused for their number.
    auto service = start({"report-bytes=1000", "report-memory-bytes=3000",
                          "reports-per-address-per-minute=100000", "reports-per-code-per-hour=100000"});
    const int port = service->port();
    const auto startSlowReport = [port] {
        const int s = connectFrom("127.0.0.2", port);
        const std::string head =
            "POST /LENT.maj HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'x');
        if (s >= 0 && ::send(s, head.data(), head.size(), MSG_NOSIGNAL) <= 0) {
            ::close(s);
            return -1;
        }
        return s;
    };
    // Answered already: a slow report whose head came while a probe below held a share was refused.
    const auto answered = [](int s) {
        pollfd ready{s, POLLIN, 0};
        return ::poll(&ready, 1, 0) != 0;
    };
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(startSlowReport());
        ASSERT_GE(slow.back(), 0);
    }
    // The three shares are taken once their heads are read; a fourth waits for none of them.
    std::string refused;
    for (int attempt = 0; attempt < 100 && status(refused) != "HTTP/1.1 503 Service Unavailable"; ++attempt) {
        for (int& s : slow)
            if (answered(s)) {
                ::close(s);
                s = startSlowReport();
                ASSERT_GE(s, 0);
            }
        refused = postFrom("127.0.0.1", port, "C1", std::string(1000, 'r'));
        if (status(refused) != "HTTP/1.1 503 Service Unavailable")
            QTest::qWait(50);
    }
    EXPECT_EQ(status(refused), "HTTP/1.1 503 Service Unavailable") << service->output();
    // One of them ends its body: its share is given back.
    const std::string rest(990, 'x');
    ASSERT_GT(::send(slow[0], rest.data(), rest.size(), MSG_NOSIGNAL), 0);
    EXPECT_EQ(status(readUntilClosed(slow[0])), "HTTP/1.1 200 OK");
    EXPECT_EQ(status(postFrom("127.0.0.1", port, "C1", std::string(1000, 'r'))), "HTTP/1.1 200 OK");
    for (const int s : slow)
        ::close(s);
    EXPECT_EQ(service->stopWith(SIGTERM), 0);
    EXPECT_NE(service->output().find("limit: report-memory-bytes"), std::string::npos) << service->output();
}

// The manifest's digests are kept by file identity: a file rewritten in place with its size and
// modification time put back is not read again (what a signed report costs), while a file replaced
// (another inode) or touched is.
TEST_F(ServiceLimits, PackageDigestsAreKeptByPathSizeTimeAndInode) {
    const fs::path packages = m_catalog.catalog() / "packages";
    m_catalog.writePackageList("HALVIO|2026.01.10 10:00:00|Programme\n");
    writePackageArchive(packages / "halvio.zip", "version un");
    const fs::path key = m_catalog.path("vendor.key");
    ASSERT_EQ(runTool("update-service", {"keygen", "--private", q(key)}).exitCode, 0);
    auto service = start({}, {"--signing-key", q(key)});
    auto signedDigest = [&] {
        httplib::Client client("127.0.0.1", service->port());
        const auto reply =
            client.Post("/C1.maj",
                        {{halvio::signedreply::kNonceHeader,
                          crypto::toBase64(crypto::randomBytes(halvio::signedreply::kNonceBytes))}},
                        "rapport", "text/html");
        if (!reply || reply->status != 200)
            return std::string("no reply");
        const auto manifest =
            crypto::fromBase64(reply->get_header_value(halvio::signedreply::kManifestHeader));
        return manifest ? manifest->substr(manifest->rfind('|') + 1) : std::string("no manifest");
    };
    const std::string first = signedDigest();
    EXPECT_EQ(first,
              halvio::signedreply::lowerHex(crypto::sha256(readBytes(packages / "halvio.zip"))) + "\n");

    // Rewritten in place, same size, its time put back: the kept digest is served, the file unread.
    struct stat before {};
    ASSERT_EQ(::stat((packages / "halvio.zip").c_str(), &before), 0);
    std::string bytes = readBytes(packages / "halvio.zip");
    bytes.back() ^= 1;
    {
        halvio::platform::FileDescriptor file(::open((packages / "halvio.zip").c_str(), O_WRONLY));
        ASSERT_EQ(::pwrite(file.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(file.get(), times), 0);
    }
    EXPECT_EQ(signedDigest(), first);

    // Touched: read again.
    const timespec later[2] = {{before.st_atim.tv_sec, 0}, {before.st_mtim.tv_sec + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (packages / "halvio.zip").c_str(), later, 0), 0);
    const std::string touched = signedDigest();
    EXPECT_EQ(touched, halvio::signedreply::lowerHex(crypto::sha256(bytes)) + "\n");

    // Replaced by a rename (a new inode) with the same size and time: read again.
    std::string replacement = bytes;
    replacement.back() ^= 2;
    writeBytes(packages / "halvio.new", replacement);
    ASSERT_EQ(::utimensat(AT_FDCWD, (packages / "halvio.new").c_str(), later, 0), 0);
    fs::rename(packages / "halvio.new", packages / "halvio.zip");
    EXPECT_EQ(signedDigest(), halvio::signedreply::lowerHex(crypto::sha256(replacement)) + "\n");
    EXPECT_EQ(service->stopWith(SIGTERM), 0);
}

TEST_F(ServiceLimits, FailedConsoleLoginsAreSlowedPerAddress) {
    const fs::path passwordFile = m_catalog.path("console.password");
    writeBytes(passwordFile, "vendeur:secret\n");
    fs::permissions(passwordFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const int consolePort = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(s);
        return ntohs(address.sin_port);
    }();
    auto service = start(
        {"console-login-delay-ms=2500", "console-login-max-delay-ms=5000"},
        {"--console", QString("127.0.0.1:%1").arg(consolePort), "--console-password-file", q(passwordFile)});
    httplib::Client console("127.0.0.1", consolePort);
    auto page = [&](const char* password) {
        httplib::Headers headers;
        if (password)
            headers.emplace("Authorization", "Basic " + crypto::toBase64(std::string("vendeur:") + password));
        const auto reply = console.Get("/", headers);
        return reply ? reply->status : -1;
    };
    EXPECT_EQ(page(nullptr), 401); // the browser's first request: no delay follows
    EXPECT_EQ(page("secret"), 200);
    EXPECT_EQ(page("devine"), 401);
    // The right password, at once: refused unchecked until the delay has passed.
    EXPECT_EQ(page("secret"), 429);
    QTest::qWait(2600);
    EXPECT_EQ(page("devine"), 401);
    EXPECT_EQ(page("devine"), 429);
    QTest::qWait(5100); // doubled after the second failure
    EXPECT_EQ(page("secret"), 200);
    EXPECT_EQ(page("secret"), 200); // a good login clears the delay
    EXPECT_EQ(service->stopWith(SIGTERM), 0);
    EXPECT_NE(service->output().find("limit: console-login-delay-ms"), std::string::npos)
        << service->output();
}

} // namespace
