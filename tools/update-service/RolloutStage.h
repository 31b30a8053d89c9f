#pragma once
// A package's rollout stage, the last field of its catalog line ("...|rollout=C1234,C5678 25%"):
// the pilot clinics named by their codes, then a percentage of the other clinics, picked by a stable
// hash of the package and the clinic's code. A clinic's answer never flips from one exchange to the
// next, and raising the percentage only adds clinics. A package outside a clinic's stage is not
// offered to it, unless it already has it (its outcomes say it installed that name and date): 0 %
// with no pilot pulls a package from every clinic that lacks it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvio::tools {

// The key that starts the stage's field.
inline constexpr std::string_view kRolloutKey = "rollout=";

struct RolloutStage {
    std::vector<std::string> pilots; // client codes as posted (trailing blanks removed)
    int percent = 0;                 // 0 to 100, of the clinics that are no pilot

    friend bool operator==(const RolloutStage&, const RolloutStage&) = default;
};

// The text after "rollout=": items separated by commas or blanks, each a pilot's code or one
// "N%" with N a whole number from 0 to 100. Nothing, with `fault` saying why, for an empty stage, a
// second percentage, a percentage out of range or not a whole number, or a code holding "%".
std::optional<RolloutStage> parseRolloutStage(std::string_view text, std::string& fault);

// The stage as written in a catalog line, without "rollout=": pilots then the percentage.
std::string rolloutStageText(const RolloutStage& stage);

// 0 to 99: the clinic's place in the package's rollout, from the SHA-256 of the package's file name
// and the code (both trimmed). The same for every exchange and every service.
int rolloutBucket(std::string_view packageName, std::string_view clientCode);

// Whether the stage offers the package to this clinic: a pilot, or a bucket under the percentage.
bool inRolloutStage(const RolloutStage& stage, std::string_view packageName, std::string_view clientCode);

} // namespace halvio::tools
