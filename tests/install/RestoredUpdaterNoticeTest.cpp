// The trace the copy tool leaves when it put the previous updater back, as the next run reads it:
// one French log line, and the file gone so that it is told once.
#include "RestoredUpdaterNotice.h"
#include "CopyToolTrace.h"
#include "FirebirdFixtures.h"
#include "TestFiles.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace halvio;
using namespace halvio::test;

namespace {

const std::string kNotice = "La nouvelle version du programme de mise à jour n'a pas démarré : la version "
                            "précédente a été remise en place";

} // namespace

TEST(RestoredUpdaterNotice, TellsTheTraceOnceInFrench) {
    struct Case {
        const char* what;
        std::string fileContent;
        std::string expectedUtf8;
    };
    const Case cases[] = {
        {"as the copy tool writes it",
         copyToolTraceText(
             DateTime{2026, 12, 13, 11, 30, 5},
             "the new updater did not start (exit code 3 within 5 s); the previous updater was put back"),
         kNotice + " le 2026.12.13 11:30:05 (the new updater did not start (exit code 3 within 5 s); the "
                   "previous updater was put back)."},
        {"no date, control characters", "moved by hand\x1b[2J\ttab", kNotice + " (moved by hand?[2J?tab)."},
        {"an invalid date", "2026.13.45 99:00:00 reason", kNotice + " (2026.13.45 99:00:00 reason)."},
        {"only the first line", "2026.12.13 11:30:05 first\r\nsecond\r\n",
         kNotice + " le 2026.12.13 11:30:05 (first)."},
        {"more than the limit", std::string(5000, 'x'),
         kNotice + " (" + std::string(kCopyToolTraceLimit, 'x') + ")."},
        {"empty", "", kNotice + " ()."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeBytes(folder.file(kCopyToolTraceName), c.fileContent);
        const std::optional<std::string> notice = takeRestoredUpdaterNotice(folder.path());
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(utf8FromCp1252(*notice), c.expectedUtf8);
        EXPECT_FALSE(std::filesystem::exists(folder.file(kCopyToolTraceName)));
        EXPECT_EQ(takeRestoredUpdaterNotice(folder.path()), std::nullopt) << "told twice";
    }
}

TEST(RestoredUpdaterNotice, TheCopyToolsLineKeepsItsReasonWholeAndOnOneLine) {
    const std::string text = copyToolTraceText(DateTime{2026, 1, 2, 3, 4, 5}, "first\r\nsecond");
    EXPECT_EQ(text, "2026.01.02 03:04:05 first  second\r\n");
    const CopyToolTrace trace = parseCopyToolTrace(text);
    ASSERT_TRUE(trace.when.has_value());
    EXPECT_EQ(*trace.when, (DateTime{2026, 1, 2, 3, 4, 5}));
    EXPECT_EQ(trace.reason, "first  second");
    EXPECT_EQ(copyToolTraceText(DateTime{2026, 1, 2, 3, 4, 5}, std::string(4000, 'r')).size(),
              kCopyToolTraceLimit);
}
