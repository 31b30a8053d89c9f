// Package download from the update service: the published file, exact bytes, a part of it for a
// range request, or 404.
#include "CatalogFixture.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

using namespace halvio::test;

namespace {

class PackageDownload : public ::testing::Test {
protected:
    PackageDownload() {
        // Each test finds four files: a binary package, a large one, an empty one and a file
        // without .zip.
        m_catalog.writePackageFile("sql_fix.zip", allByteValues());
        m_catalog.writePackageFile("halvio.zip", m_large);
        m_catalog.writePackageFile("empty.zip", "");
        m_catalog.writePackageFile("notes.txt", "not a package");
        // The client file gives clients/C0042.txt a real target for the encoded-path cases below.
        m_catalog.writeClient("C0042", "nom=x\n");
    }

    CatalogFixture m_catalog;
    // Several of the service's 1 MiB read chunks, and not a whole number of them.
    const std::string m_large = noiseBytes((5u << 20) + 123, 9);
};

TEST_F(PackageDownload, ServesThePublishedFileExactly) {
    RunningService running(m_catalog);
    const struct {
        const char* path;
        const std::string& bytes;
    } cases[] = {
        {"/kliso/update/sql_fix.zip", allByteValues()},
        {"/kliso/update/halvio.zip", m_large},
    };
    for (const auto& c : cases) {
        const auto result = running.client().Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, 200) << c.path;
        // Content-Length must give the full size, including for the large file that is read in
        // several chunks.
        EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.bytes.size())) << c.path;
        EXPECT_EQ(result->body.size(), c.bytes.size()) << c.path;
        EXPECT_TRUE(result->body == c.bytes) << c.path;
    }
    // in=0 because a GET has no body; out= is the whole large file.
    EXPECT_TRUE(running.waitForLogLine(" GET /kliso/update/halvio.zip 200 in=0 out=" +
                                       std::to_string(m_large.size())));
}

TEST_F(PackageDownload, AnEmptyPackageFileIsServedEmpty) {
    RunningService running(m_catalog);
    const auto result = running.client().Get("/kliso/update/empty.zip");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Length"), "0");
    EXPECT_TRUE(result->body.empty());
}

TEST_F(PackageDownload, AnythingButAPublishedZipFileIs404) {
    RunningService running(m_catalog);
    // The list covers wrong case, a wrong extension, an empty stem, %2F-encoded '..' paths aiming
    // at the clients and packages folders, a trailing segment, and wrong prefixes.
    for (const char* path : {
             "/kliso/update/unknown.zip",
             "/kliso/update/SQL_FIX.zip", // published in lower case only
             "/kliso/update/notes.txt",   // not a package file
             "/kliso/update/.zip",
             "/kliso/update/..%2Fclients%2FC0042.txt",
             "/kliso/update/..%2Fpackages%2Fsql_fix.zip",
             "/kliso/update/sql_fix.zip/x",
             "/kliso/sql_fix.zip",
             "/update/sql_fix.zip",
             "/sql_fix.zip",
         }) {
        const auto result = running.client().Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
        // The body must not hold the text of notes.txt, so a 404 that still read the file would
        // also fail.
        EXPECT_TRUE(result->body.find("not a package") == std::string::npos) << path;
    }
    // The right package path with the POST method is still 404.
    const auto post = running.client().Post("/kliso/update/sql_fix.zip", "x", "text/html");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

// An updater whose download was cut asks for the rest with the tag it was given: the part comes
// while the file is the same, the whole file once it was published again, and 416 past its end.
TEST_F(PackageDownload, AnswersARangeRequestWhileTheFileIsTheOneTagged) {
    RunningService running(m_catalog);
    const auto whole = running.client().Get("/kliso/update/halvio.zip");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    const std::string tag = whole->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    // A weak tag would stop If-Range from ever matching, so the test needs a strong one.
    ASSERT_FALSE(tag.starts_with("W/")) << "If-Range takes strong tags only";
    const std::size_t size = m_large.size();
    // With size 5243003, integer division gives from = 4718702, so the rest is 524301 bytes.
    const std::size_t from = size * 9 / 10;

    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
        std::string contentRange;
        std::string body;
    };
    const Case cases[] = {
        {"the rest of the same file",
         {{"Range", "bytes=" + std::to_string(from) + "-"}, {"If-Range", tag}},
         206,
         "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size),
         m_large.substr(from)},
        {"a range without If-Range",
         {{"Range", "bytes=10-19"}},
         206,
         "bytes 10-19/" + std::to_string(size),
         m_large.substr(10, 10)},
        {"another file's tag",
         {{"Range", "bytes=" + std::to_string(from) + "-"}, {"If-Range", "\"other\""}},
         200,
         "",
         m_large},
        {"past the end",
         {{"Range", "bytes=" + std::to_string(size) + "-"}, {"If-Range", tag}},
         416,
         "bytes */" + std::to_string(size),
         ""},
        {"several ranges", {{"Range", "bytes=0-1,5-6"}}, 200, "", m_large},
    };
    for (const Case& c : cases) {
        const auto result = running.client().Get("/kliso/update/halvio.zip", c.headers);
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange) << c.what;
        // Every answer, including the 416, must carry the same tag.
        EXPECT_EQ(result->get_header_value("ETag"), tag) << c.what;
        EXPECT_EQ(result->body.size(), c.body.size()) << c.what;
        EXPECT_TRUE(result->body == c.body) << c.what;
    }
    EXPECT_TRUE(
        running.waitForLogLine(" GET /kliso/update/halvio.zip 206 in=0 out=" + std::to_string(size - from)));

    // Published again: the same name, other bytes, another tag.
    m_catalog.writePackageFile("halvio.zip", m_large + "more");
    const auto changed = running.client().Get(
        "/kliso/update/halvio.zip", {{"Range", "bytes=" + std::to_string(from) + "-"}, {"If-Range", tag}});
    ASSERT_TRUE(changed);
    // The old tag no longer matches, so the range is ignored and the whole new file comes back as
    // 200.
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), tag);
    EXPECT_TRUE(changed->body == m_large + "more");
}

} // namespace
