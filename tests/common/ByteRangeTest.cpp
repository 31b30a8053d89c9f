/*
 * Tests the reading of Content-Range values, the text of Content-Range and open-ended Range
 * headers, and answerRange. Given a request's Range and If-Range, a file's ETag, its date and its
 * size, answerRange picks the status and the byte span to send. Every case of answerRange uses a
 * 10-byte file.
 */
#include "ByteRange.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace halvio;

TEST(ByteRange, ContentRangeIsReadOnlyInItsOneFormWithinTheFile) {
    struct Case {
        const char* value;
        std::optional<ContentRange> expected;
    };
    // Only "bytes first-last/total" is read, with blanks around it allowed, last not below first
    // and below total, and the total known and within range; a sign, a missing total or an
    // overflowing total gives nullopt.
    const Case cases[] = {
        {"bytes 5-9/10", ContentRange{5, 9, 10}},
        {"  bytes 0-0/1 ", ContentRange{0, 0, 1}},
        {"bytes 241591910-268435455/268435456", ContentRange{241591910, 268435455, 268435456}},
        {"bytes 5-9/*", std::nullopt},
        {"bytes */10", std::nullopt},
        {"bytes 9-5/10", std::nullopt},
        {"bytes 5-10/10", std::nullopt}, // the last byte beyond the file
        {"bytes -5-9/10", std::nullopt},
        {"bytes +5-9/10", std::nullopt},
        {"items 5-9/10", std::nullopt},
        {"bytes=5-9/10", std::nullopt},
        {"bytes 5-9/99999999999999999999", std::nullopt},
        {"bytes 5-9", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseContentRange(c.value), c.expected) << c.value;
    // contentRangeText writes back the one form that parseContentRange reads; rangeFrom asks for
    // everything from an offset to the end.
    EXPECT_EQ(contentRangeText({5, 9, 10}), "bytes 5-9/10");
    EXPECT_EQ(rangeFrom(241591910), "bytes=241591910-");
}

TEST(ByteRange, AServerOfWholeFilesAnswersOneRangeAndSendsTheWholeFileWhenItChanged) {
    const std::string etag = "\"a-1\"";
    const std::string date = "Sun, 13 Dec 2026 14:00:00 GMT";
    struct Case {
        std::optional<std::string> range;
        std::optional<std::string> ifRange;
        int status;
        std::uint64_t offset;
        std::uint64_t length;
    };
    // On 10 bytes, "bytes=4-" gives 206 with offset 4 and length 6, and "bytes=-3" gives the last
    // three bytes at offset 7. A suffix longer than the file sends all of it as 206. A start at or
    // past the end gives 416. A malformed or multiple range is ignored and gives 200. An If-Range
    // other than the exact ETag or date, weak or empty included, also gives 200 with the whole
    // file.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 200, 0, 10},
        {"bytes=4-", std::nullopt, 206, 4, 6},
        {"bytes=4-", etag, 206, 4, 6},
        {"bytes=4-", date, 206, 4, 6},
        {"bytes=4-", "\"a-2\"", 200, 0, 10},   // changed since
        {"bytes=4-", "W/\"a-1\"", 200, 0, 10}, // weak: no strong match
        {"bytes=4-", "", 200, 0, 10},
        {"bytes=0-", etag, 206, 0, 10},
        {"bytes=9-", etag, 206, 9, 1},
        {"bytes=10-", etag, 416, 0, 0},
        {"bytes=11-", std::nullopt, 416, 0, 0},
        {"bytes=2-5", std::nullopt, 206, 2, 4},
        {"bytes=2-50", std::nullopt, 206, 2, 8},
        {"bytes=-3", std::nullopt, 206, 7, 3},
        {"bytes=-30", std::nullopt, 206, 0, 10},
        {"bytes=-0", std::nullopt, 416, 0, 0},
        {"bytes=5-2", std::nullopt, 200, 0, 10},
        {"bytes=1-2,4-5", std::nullopt, 200, 0, 10},
        {"bytes=x-", std::nullopt, 200, 0, 10},
        {"bytes=-", std::nullopt, 200, 0, 10},
        {"items=4-", std::nullopt, 200, 0, 10},
        {"bytes=+4-", std::nullopt, 200, 0, 10},
    };
    for (const Case& c : cases) {
        const RangeAnswer answer = answerRange(c.range, c.ifRange, etag, date, 10);
        const std::string shown = c.range.value_or("(none)") + " / " + c.ifRange.value_or("(none)");
        EXPECT_EQ(answer.status, c.status) << shown;
        EXPECT_EQ(answer.offset, c.offset) << shown;
        EXPECT_EQ(answer.length, c.length) << shown;
    }
    // A server that has no validator never takes an If-Range for a match.
    EXPECT_EQ(answerRange("bytes=4-", "", "", "", 10).status, 200);
    // On an empty file even "bytes=0-" cannot be met, so the answer is 416.
    EXPECT_EQ(answerRange("bytes=0-", std::nullopt, etag, date, 0).status, 416);
}
