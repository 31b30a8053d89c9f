#pragma once
// The packages a clinic is offered once the rollout stages of their catalog lines (RolloutStage.h)
// have had their say: the service decides from the clinic's code and the packages its outcomes say it
// holds; the updater sees only the lines it is offered.

#include "Catalog.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvio::tools {

// (name, date) pairs, trimmed: what OutcomeStore::packagesHeld gives.
using HeldPackages = std::set<std::pair<std::string, std::string>>;

// One flag per package of `packages`, in order: false for those whose stage leaves this clinic out
// and that it does not hold at that date. `held` is called at most once, and only when a stage leaves
// the clinic out.
std::vector<bool> offeredUnderStages(const std::vector<PublishedPackage>& packages,
                                     std::string_view clientCode, const std::function<HeldPackages()>& held);

} // namespace halvio::tools
