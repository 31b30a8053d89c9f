// What a cut download keeps to be continued, and the decisions on the replies that continue it.
#include "DownloadResume.h"
#include "PackageNames.h"

#include <gtest/gtest.h>

#include <optional>

using namespace halvio;
using platform::HttpHeaders;

TEST(DownloadResume, TheRecordIsReadBackOnlyWhole) {
    // The text form is a length line, then a validator line, each ending in CR LF, as the first
    // check spells out; parsing it gives back the same record.
    const ResumeRecord etag{268435456, "ETag", "\"10000000-65f0a1b2.000000000\""};
    const ResumeRecord modified{12, "Last-Modified", "Sun, 13 Dec 2026 14:00:00 GMT"};
    EXPECT_EQ(resumeRecordText(etag), "longueur=268435456\r\nETag=\"10000000-65f0a1b2.000000000\"\r\n");
    EXPECT_EQ(parseResumeRecord(resumeRecordText(etag)), etag);
    EXPECT_EQ(parseResumeRecord(resumeRecordText(modified)), modified);
    // Each text must be refused: empty, a missing or unterminated validator line, a length of
    // zero, negative, with trailing characters or beyond the 64-bit range, an empty value, an
    // unknown name such as Server, a second validator line, a tab in the value, or another first
    // key.
    const char* const refused[] = {
        "",
        "longueur=12\r\n",
        "longueur=12\r\nETag=\"a\"",    // cut before its end
        "longueur=0\r\nETag=\"a\"\r\n", // no file to continue
        "longueur=-12\r\nETag=\"a\"\r\n",
        "longueur=12x\r\nETag=\"a\"\r\n",
        "longueur=12\r\nETag=\r\n",
        "longueur=12\r\nServer=\"a\"\r\n",
        "longueur=12\r\nETag=\"a\"\r\nETag=\"b\"\r\n",
        "longueur=12\r\nETag=\"a\tb\"\r\n",
        "taille=12\r\nETag=\"a\"\r\n",
        "longueur=99999999999999999999\r\nETag=\"a\"\r\n",
    };
    for (const char* text : refused)
        EXPECT_EQ(parseResumeRecord(text), std::nullopt) << text;
}

TEST(DownloadResume, AWholeReplyIsKeptOnlyWithItsLengthAndAStrongValidator) {
    struct Case {
        HttpHeaders headers;
        std::optional<ResumeRecord> expected;
    };
    // A record needs a Content-Length above zero and a strong validator. Names match in any case,
    // and ETag is preferred to Last-Modified. A weak W/ ETag falls back to Last-Modified or to
    // nothing, and a repeated ETag refuses the record.
    const Case cases[] = {
        {{{"Content-Length", "100"}, {"ETag", "\"v1\""}}, ResumeRecord{100, "ETag", "\"v1\""}},
        {{{"content-length", "100"}, {"Last-Modified", "Sun, 13 Dec 2026 14:00:00 GMT"}, {"etag", "\"v1\""}},
         ResumeRecord{100, "ETag", "\"v1\""}},
        {{{"Content-Length", "100"},
          {"ETag", "W/\"v1\""},
          {"Last-Modified", "Sun, 13 Dec 2026 14:00:00 GMT"}},
         ResumeRecord{100, "Last-Modified", "Sun, 13 Dec 2026 14:00:00 GMT"}},
        {{{"Content-Length", "100"}, {"ETag", "W/\"v1\""}}, std::nullopt},
        {{{"Content-Length", "100"}}, std::nullopt},
        {{{"ETag", "\"v1\""}}, std::nullopt}, // no length: the end is the connection's
        {{{"Content-Length", "0"}, {"ETag", "\"v1\""}}, std::nullopt},
        {{{"Content-Length", "100"}, {"ETag", "\"v1\""}, {"ETag", "\"v2\""}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resumeRecordOf(c.headers), c.expected);
    // With 90 bytes held, the request asks for the rest from offset 90, made conditional on the
    // kept validator.
    EXPECT_EQ(resumeRequestHeaders(90, {100, "ETag", "\"v1\""}),
              (std::vector<std::string>{"Range: bytes=90-", "If-Range: \"v1\""}));
}

TEST(DownloadResume, OnlyA206ThatRunsFromTheKeptBytesToTheEndOfTheSameFileContinues) {
    const ResumeRecord record{100, "ETag", "\"v1\""};
    struct Case {
        const char* what;
        long status;
        HttpHeaders headers;
        std::uint64_t held;
        std::optional<ResumeRecord> record;
        ReplyUse expected;
    };
    // With 90 bytes held of a 100-byte record, only "bytes 90-99/100" continues, with no ETag or
    // the same one. A 200 or 203 starts again. A 206 with any other range, no range, an unknown
    // total or no record is refused.
    const Case cases[] = {
        {"the rest",
         206,
         {{"Content-Range", "bytes 90-99/100"}, {"ETag", "\"v1\""}},
         90,
         record,
         ReplyUse::Continue},
        {"the rest, no tag", 206, {{"Content-Range", "bytes 90-99/100"}}, 90, record, ReplyUse::Continue},
        {"the whole file", 200, {{"ETag", "\"v2\""}}, 90, record, ReplyUse::StartAgain},
        {"another success", 203, {}, 90, record, ReplyUse::StartAgain},
        {"a whole request", 200, {}, 0, std::nullopt, ReplyUse::StartAgain},
        {"another start", 206, {{"Content-Range", "bytes 80-99/100"}}, 90, record, ReplyUse::Refused},
        {"short of the end", 206, {{"Content-Range", "bytes 90-98/100"}}, 90, record, ReplyUse::Refused},
        {"another length", 206, {{"Content-Range", "bytes 90-119/120"}}, 90, record, ReplyUse::Refused},
        {"another tag",
         206,
         {{"Content-Range", "bytes 90-99/100"}, {"ETag", "\"v2\""}},
         90,
         record,
         ReplyUse::Refused},
        {"no range", 206, {}, 90, record, ReplyUse::Refused},
        {"a range of an unknown total",
         206,
         {{"Content-Range", "bytes 90-99/*"}},
         90,
         record,
         ReplyUse::Refused},
        {"a part never asked for",
         206,
         {{"Content-Range", "bytes 0-9/100"}},
         0,
         std::nullopt,
         ReplyUse::Refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replyUse(c.status, c.headers, c.held, c.record), c.expected) << c.what;
}

TEST(DownloadResume, PartialFilesAreNamedAfterThePackageAndItsDate) {
    // Names are trimmed and lower-cased, then take ".zip.", the digits of the date and the ending,
    // so different dates give different names.
    EXPECT_EQ(partialFileName(" Halvio ", "2024.06.07 08:09:10 "), "halvio.zip.20240607080910.partiel");
    EXPECT_EQ(resumeRecordFileName("SQL_A", "2024.06.07 08:09:10"), "sql_a.zip.20240607080910.reprise");
    EXPECT_NE(partialFileName("HALVIO", "2024.06.07 08:09:10"),
              partialFileName("HALVIO", "2024.06.08 08:09:10"));
    // The accepted names end in ".partiel" or ".reprise"; a bare "partiel", a name with ".partiel"
    // inside it, or a plain zip is refused.
    for (const char* name : {"halvio.zip.20240607080910.partiel", "x.reprise"})
        EXPECT_TRUE(isPartialDownloadName(name)) << name;
    for (const char* name : {"halvio.zip", ".halvio.zip.Ab3dE9", "notes.partiel.txt", "partiel"})
        EXPECT_FALSE(isPartialDownloadName(name)) << name;
}
