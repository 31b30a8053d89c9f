// The names of the temporaries that file replacements leave behind, which the transfer removes.
#include "ReplacementTemporaries.h"
#include "FileReplacement.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

using namespace halvio::platform;

TEST(ReplacementTemporaries, OnlyTheReplacementsOwnPatternIsATemporary) {
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {".halvio.zip.Ab3dE9", true}, {".x.000000", true},          {".halvio.exe.zzzzzz", true},
        {"halvio.zip.Ab3dE9", false}, {".halvio.zip.Ab3dE", false}, {".halvio.zip.Ab3d-9", false},
        {"..Ab3dE9", false},          {".halvio.zip", false},       {"", false},
        {".halvio.zipAb3dE9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isReplacementTemporaryName(c.name), c.temporary) << c.name;
}

// The name a real replacement gives its temporary is one that the sweep recognises.
TEST(ReplacementTemporaries, AnAbandonedReplacementsTemporaryIsRecognisedAndRemoved) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    std::string leftover;
    {
        FileReplacement replacement(folder + "/halvio.zip", Durability::Cached);
        replacement.append("cut");
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            leftover = entry.path().filename().string();
        // A crash would leave it: keep a copy under its name before the destructor removes it.
        std::filesystem::copy_file(folder + "/" + leftover, folder + "/" + leftover + ".copy");
    }
    std::filesystem::rename(folder + "/" + leftover + ".copy", folder + "/" + leftover);
    EXPECT_TRUE(isReplacementTemporaryName(leftover)) << leftover;
    EXPECT_EQ(removeReplacementTemporaries(folder), std::vector<std::string>{leftover});
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}
