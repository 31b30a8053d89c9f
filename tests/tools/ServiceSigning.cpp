// The reference service's signed replies: a report that carries a nonce is answered with the
// manifest of the offered package files and a signature over the nonce, the body and the manifest;
// any other report gets the reply it always got.
#include "CatalogFixture.h"
#include "Crypto.h"
#include "ServiceTestSupport.h"
#include "SignedReply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace halvio::test;
namespace fs = std::filesystem;
namespace crypto = halvio::platform::crypto;
namespace signedreply = halvio::signedreply;

namespace {

// The catalog has one client C1 with its own package SQL_C1, and a common list of HALVIO and
// ABSENT. No file is written for ABSENT. The service is started with a freshly generated vendor
// private key, so the fixture's tests may ask for signed replies.
class SignedReplies : public ::testing::Test {
protected:
    SignedReplies() {
        m_catalog.writeClient("C1", "nom=Clinique\r\nescompte=15\r\nID=47\r\n"
                                    "package=SQL_C1|2024.01.10 10:00:00|Script\r\n");
        // ABSENT gets no package file below, so the manifest has to announce it with size 0 and
        // the hash of empty input.
        m_catalog.writePackageList("HALVIO|2024.01.10 10:00:00|Programme\r\n"
                                   "ABSENT|2024.01.10 10:00:00|Sans fichier\r\n");
        // m_halvio is 2097155 bytes, that is 2u<<20 plus 3. Its hash in the manifest only matches
        // if the service's reading goes on across chunk ends.
        m_catalog.writePackageFile("halvio.zip", m_halvio);
        m_catalog.writePackageFile("sql_c1.zip", m_script);
    }

    // Each call opens a new client on the first bound address and posts the same body "report" to
    // C1's path. Any difference between replies therefore comes from the headers or from the
    // catalog.
    httplib::Result post(const httplib::Headers& headers) {
        auto client = m_service.client();
        return client.Post("/C1.maj", headers, "report", "text/html");
    }

    // Members are initialized in declaration order, and m_service's initializer reads m_vendor and
    // m_catalog, so those two must stay above it.
    const crypto::KeyPair m_vendor = crypto::generateKeyPair();
    const std::string m_halvio = noiseBytes((2u << 20) + 3, 7); // more than one read chunk
    const std::string m_script = "PK script";
    CatalogFixture m_catalog;
    // Port 0 lets the system pick a free port. The constructor body writes the catalog only after
    // this member is built, so the service is already running when the files appear and has to
    // read them at request time.
    RunningService m_service{m_catalog, {{"127.0.0.1", 0}}, m_vendor.privateKey};
};

TEST_F(SignedReplies, ANonceGetsTheManifestAndASignatureOverNonceBodyAndManifest) {
    // The raw nonce bytes are kept because the signed message is built from them, while the header
    // carries their base64 text.
    const std::string nonce = crypto::randomBytes(signedreply::kNonceBytes);
    const auto result = post({{"X-Halvio-Nonce", crypto::toBase64(nonce)}});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    // Both headers come in base64. The decoded values are checked on the next assertion before
    // they are dereferenced.
    const auto manifest = crypto::fromBase64(result->get_header_value("X-Halvio-Packages"));
    const auto signature = crypto::fromBase64(result->get_header_value("X-Halvio-Signature"));
    ASSERT_TRUE(manifest && signature);
    // The message is rebuilt from the raw nonce, the body as received and the decoded manifest. A
    // difference in any one of the three from what the service signed makes the verification fail.
    EXPECT_TRUE(crypto::verify(*signature, signedreply::signedMessage(nonce, result->body, *manifest),
                               m_vendor.publicKey));
    // The common packages, then the client's; a missing file is announced empty, as its taille is 0.
    EXPECT_EQ(*manifest, signedreply::manifestText({{"HALVIO", m_halvio.size(), crypto::sha256(m_halvio)},
                                                    {"ABSENT", 0, crypto::sha256("")},
                                                    {"SQL_C1", m_script.size(), crypto::sha256(m_script)}}));
    // The leading space ties the match to the word as it stands in the request's log line.
    EXPECT_TRUE(m_service.waitForLogLine(" signed"));
}

// The first post carries no nonce and serves as the reference body. The loop then sends a short
// text and the base64 of 16 and of 33 random bytes, each of a length the service must not take as
// a nonce.
TEST_F(SignedReplies, WithoutAWellFormedNonceTheReplyIsTheUnsignedOneByteForByte) {
    const auto plain = post({});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("X-Halvio-Signature"));
    EXPECT_FALSE(plain->has_header("X-Halvio-Packages"));
    for (const std::string& bad : {std::string("short"), crypto::toBase64(crypto::randomBytes(16)),
                                   crypto::toBase64(crypto::randomBytes(33))}) {
        const auto result = post({{"X-Halvio-Nonce", bad}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_FALSE(result->has_header("X-Halvio-Signature")) << bad;
        // Each bad nonce must leave the body identical to the reference, not merely the status.
        EXPECT_EQ(result->body, plain->body);
    }
    // Both reasons must show up: "no nonce" from the first post, "malformed nonce" from at least
    // one of the three bad ones.
    EXPECT_TRUE(m_service.waitForLogLine("unsigned: no nonce"));
    EXPECT_TRUE(m_service.waitForLogLine("unsigned: malformed nonce"));
}

// The service keeps each reply it built while its sources stay the same: every kind of change to the
// catalog shows in the very next signed reply, its manifest telling the files as they are now.
TEST_F(SignedReplies, EveryChangeOfTheCatalogShowsInTheNextReply) {
    // These are the lower-case file names under packages/ that writePackageFile produced for the
    // fixture.
    const fs::path halvio = m_catalog.catalog() / "packages" / "halvio.zip";
    const fs::path script = m_catalog.catalog() / "packages" / "sql_c1.zip";
    const fs::path absent = m_catalog.catalog() / "packages" / "absent.zip";
    // Each change has a label for the trace, a step that alters the catalog, and text that the
    // very next reply's body must contain to show the change was seen.
    struct Change {
        const char* what;
        std::function<void()> make;
        std::string inBody;
    };
    const std::vector<Change> changes = {
        {"packages.txt rewritten in place, same size",
         [&] {
             // Only one digit of the date changes, so the file keeps its size and only its content
             // tells the change.
             m_catalog.writePackageList("HALVIO|2024.01.11 10:00:00|Programme\r\n"
                                        "ABSENT|2024.01.10 10:00:00|Sans fichier\r\n");
         },
         "nom=HALVIO|dates=2024.01.11 10:00:00|"},
        {"the client's file rewritten in place, same size",
         [&] {
             // escompte goes from 15 to 16, which keeps the file's size unchanged.
             m_catalog.writeClient("C1", "nom=Clinique\r\nescompte=16\r\nID=47\r\n"
                                         "package=SQL_C1|2024.01.10 10:00:00|Script\r\n");
         },
         "nom=Clinique|escompte=16|ID=47\r\n"},
        {"a package file rewritten with another size", [&] { writeBytes(script, "PK script, longer"); },
         "nom=SQL_C1|dates=2024.01.10 10:00:00|taille=17|"},
        {"a package file rewritten in place, same size, a later time",
         [&] {
             // The new content has the same 17 bytes as the previous change. The time is set
             // explicitly to one second after the old one, so it differs even if the write landed
             // within the same timestamp.
             const auto before = fs::last_write_time(script);
             writeBytes(script, "PK SCRIPT, LONGER");
             fs::last_write_time(script, before + std::chrono::seconds(1));
         },
         "|taille=17|"},
        {"a package file replaced by a rename, same size and time",
         [&] {
             // The new file gets the old file's time before it is renamed over it. Size (17) and
             // time therefore stay the same, and only the content and the file on disk differ.
             const fs::path fresh = m_catalog.path("fresh.zip");
             writeBytes(fresh, "pk script, longer");
             fs::last_write_time(fresh, fs::last_write_time(script));
             fs::rename(fresh, script);
         },
         "|taille=17|"},
        {"a missing package file put in place", [&] { writeBytes(absent, "PK absent"); },
         "nom=ABSENT|dates=2024.01.10 10:00:00|taille=9|"},
        {"a package file removed", [&] { fs::remove(halvio); },
         "nom=HALVIO|dates=2024.01.11 10:00:00|taille=0|"},
    };
    // Each call sends a fresh nonce and returns it with the result, so the caller can rebuild the
    // signed message.
    auto signedPost = [&] {
        const std::string nonce = crypto::randomBytes(signedreply::kNonceBytes);
        auto result = post({{"X-Halvio-Nonce", crypto::toBase64(nonce)}});
        EXPECT_TRUE(result && result->status == 200);
        return std::make_pair(nonce, std::move(result));
    };
    // Twice before the first change: the second reply is the kept one.
    signedPost();
    signedPost();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Changes add up: each one starts from the catalog the previous one left. That is why
        // later expectations show taille=17 and the 2024.01.11 date.
        change.make();
        const auto [nonce, result] = signedPost();
        ASSERT_TRUE(result);
        EXPECT_NE(result->body.find(change.inBody), std::string::npos) << result->body;
        const auto manifest = crypto::fromBase64(result->get_header_value("X-Halvio-Packages"));
        const auto signature = crypto::fromBase64(result->get_header_value("X-Halvio-Signature"));
        ASSERT_TRUE(manifest && signature);
        EXPECT_TRUE(crypto::verify(*signature, signedreply::signedMessage(nonce, result->body, *manifest),
                                   m_vendor.publicKey));
        // A file that does not exist is read as empty and yields size 0 and the empty-input hash.
        // This covers ABSENT until it is put in place, and HALVIO after its removal.
        auto entry = [](const std::string& name, const fs::path& file) {
            const std::string bytes = readBytesIfAny(file).value_or("");
            return signedreply::ManifestEntry{name, bytes.size(), crypto::sha256(bytes)};
        };
        // The order is the common list's order, then the client's own package.
        EXPECT_EQ(*manifest, signedreply::manifestText({entry("HALVIO", halvio), entry("ABSENT", absent),
                                                        entry("SQL_C1", script)}));
    }
    // The client's entry gone, and no default one: refused.
    fs::remove(m_catalog.catalog() / "clients" / "C1.txt");
    // A nonce is sent, yet the reply is 403: refusing the client comes before any signing.
    const auto refused = post({{"X-Halvio-Nonce", crypto::toBase64(crypto::randomBytes(32))}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
}

// RunningService's default gives no signing key, so the nonce header is ignored. The reply is 200
// and carries no signature.
TEST(UnsignedService, ANonceWithoutASigningKeyChangesNothing) {
    CatalogFixture catalog;
    catalog.writeClient("C1", "nom=Clinique\r\nescompte=15\r\nID=47\r\n");
    RunningService service(catalog);
    auto client = service.client();
    const auto result = client.Post(
        "/C1.maj", {{"X-Halvio-Nonce", crypto::toBase64(crypto::randomBytes(signedreply::kNonceBytes))}},
        "report", "text/html");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(result->has_header("X-Halvio-Signature"));
}

} // namespace
