/*
 * Parses, writes back and applies a package's rollout stage. parseRolloutStage turns the catalog
 * text into pilots and a percentage. rolloutStageText writes them back in a form the parser reads
 * to an equal stage. inRolloutStage admits a clinic that is a pilot, or whose rolloutBucket, a
 * hash of the package file name and the code, falls under the percentage.
 */
#include "RolloutStage.h"

#include "Catalog.h"
#include "Crypto.h"
#include "Fonction.h"

#include <algorithm>
#include <charconv>

namespace halvio::tools {

namespace {
// Separates the package from the code in the hashed text: no name or code makes another pair's text.
constexpr char kHashSeparator = '\n';
} // namespace

std::optional<RolloutStage> parseRolloutStage(std::string_view text, std::string& fault) {
    RolloutStage stage;
    bool hasPercent = false;
    size_t start = 0;
    // The `<=` lets the last item, which has no separator after it, be read; runs of separators
    // yield empty items, which are skipped. For example, "C1234,C5678 25%" gives pilots C1234 and
    // C5678 and percent 25.
    while (start <= text.size()) {
        const size_t end = std::min(text.find_first_of(", \t", start), text.size());
        const std::string_view item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        if (item.back() == '%') {
            const std::string_view digits = item.substr(0, item.size() - 1);
            int value = -1;
            const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // from_chars accepts a leading minus, so "-5%" reaches the range check and is refused
            // there; a bare "%" fails on its empty digits.
            if (digits.empty() || error != std::errc() || last != digits.data() + digits.size() ||
                value < 0 || value > 100) {
                fault = "the rollout percentage \"" + std::string(item) +
                        "\" is not a whole number from 0 to 100";
                return std::nullopt;
            }
            if (hasPercent) {
                fault = "a rollout stage with two percentages";
                return std::nullopt;
            }
            hasPercent = true;
            stage.percent = value;
        } else if (item.find('%') != std::string_view::npos) {
            fault = "the rollout pilot \"" + std::string(item) + "\" holds a \"%\": no client code does";
            return std::nullopt;
        } else if (std::find(stage.pilots.begin(), stage.pilots.end(), item) == stage.pilots.end()) {
            stage.pilots.emplace_back(item);
        }
    }
    if (!hasPercent && stage.pilots.empty()) {
        fault = "an empty rollout stage: name pilot clinics, a percentage (\"25%\"), or both";
        return std::nullopt;
    }
    return stage;
}

std::string rolloutStageText(const RolloutStage& stage) {
    std::string text;
    for (const std::string& pilot : stage.pilots)
        text += (text.empty() ? "" : ",") + pilot;
    return text + (text.empty() ? "" : " ") + std::to_string(stage.percent) + "%";
}

int rolloutBucket(std::string_view packageName, std::string_view clientCode) {
    const std::string digest = platform::crypto::sha256(Catalog::packageFileName(Trimmed(packageName)) +
                                                        kHashSeparator + Trimmed(clientCode));
    std::uint64_t value = 0;
    // The first 8 digest bytes are read big-endian into 64 bits, then reduced to 0 to 99.
    for (size_t i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest[i]);
    return static_cast<int>(value % 100);
}

bool inRolloutStage(const RolloutStage& stage, std::string_view packageName, std::string_view clientCode) {
    const std::string code = Trimmed(clientCode);
    if (std::find(stage.pilots.begin(), stage.pilots.end(), code) != stage.pilots.end())
        return true;
    // With percent 0 no bucket qualifies, so only pilots are offered the package; with 100 every
    // clinic is. A clinic whose bucket is under 25 is also under 40, so raising the percentage
    // only adds clinics.
    return rolloutBucket(packageName, code) < stage.percent;
}

} // namespace halvio::tools
