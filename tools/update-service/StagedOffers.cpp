#include "StagedOffers.h"

#include "Fonction.h"

#include <optional>

namespace halvio::tools {

std::vector<std::string> withoutStagedOut(std::vector<PublishedPackage>& packages,
                                          std::string_view clientCode,
                                          const std::function<HeldPackages()>& held) {
    std::vector<std::string> left;
    std::optional<HeldPackages> holds;
    std::vector<PublishedPackage> kept;
    for (PublishedPackage& package : packages) {
        if (package.stage && !inRolloutStage(*package.stage, package.name, clientCode)) {
            if (!holds)
                holds = held();
            if (!holds->contains({Trimmed(package.name), Trimmed(package.date)})) {
                left.push_back(package.name);
                continue;
            }
        }
        kept.push_back(std::move(package));
    }
    packages = std::move(kept);
    return left;
}

} // namespace halvio::tools
