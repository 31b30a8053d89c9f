/*
 * Flags each package as offered unless its rollout stage leaves this clinic out; such a package is
 * still offered when the clinic already holds it at that date, so a clinic keeps what it has.
 */
#include "StagedOffers.h"

#include "Fonction.h"

#include <optional>

namespace halvio::tools {

std::vector<bool> offeredUnderStages(const std::vector<PublishedPackage>& packages,
                                     std::string_view clientCode, const std::function<HeldPackages()>& held) {
    std::vector<bool> offered(packages.size(), true);
    std::optional<HeldPackages> holds;
    for (size_t i = 0; i < packages.size(); ++i) {
        const PublishedPackage& package = packages[i];
        if (!package.stage || inRolloutStage(*package.stage, package.name, clientCode))
            continue;
        // The held packages are fetched once, at the first package a stage leaves out, and never
        // when none is.
        if (!holds)
            holds = held();
        offered[i] = holds->contains({Trimmed(package.name), Trimmed(package.date)});
    }
    return offered;
}

} // namespace halvio::tools
