#pragma once
// The console's sections on the clinics' updaters, from the run outcomes (OutcomeIndex): on a clinic's
// page its updater, key, last run and packages; on the catalog page each published package's rollout
// stage beside its adoption; on the first page the clinics that need attention.

#include "FleetData.h"

#include <string>
#include <vector>

namespace halvio::tools {
class Catalog;
}

namespace halvio::tools::console {

class OutcomeIndex;
struct ClinicSummary;

// A clinic that has sent no report for this many days is listed as silent: clinics run the updater at
// least weekly (every start of the clinic program).
inline constexpr int kSilentDays = 7;
// Runs in a row failing on one package that make a clinic worth a look: one failure may be a passing
// network fault, two are a pattern.
inline constexpr int kRepeatedFailureRuns = 2;

// serviceKey: the fingerprint of the key the service signs with (keyFingerprint), empty without one.
std::string clinicFleetSection(const OutcomeIndex& outcomes, const std::string& code,
                               const std::string& serviceKey);

// The published packages (packages.txt, then each client file's own) with their stage and adoption.
std::string adoptionSection(const OutcomeIndex& outcomes, const Catalog& catalog);

// The clinics to look at: failing one package in kRepeatedFailureRuns runs or more, silent for
// kSilentDays (from `clinics`, the reports' list, and `today`), on an updater older than the newest one
// seen, without the service's key, or that never sent an outcome (an updater from before outcomes).
std::vector<AttentionItem> attentionItems(const OutcomeIndex& outcomes,
                                          const std::vector<ClinicSummary>& clinics, const std::string& today,
                                          const std::string& serviceKey);
std::string attentionSection(const std::vector<AttentionItem>& items);

// "1.10.0" after "1.9.2": dotted numbers compared number by number, the rest as text.
bool olderVersion(const std::string& a, const std::string& b);

} // namespace halvio::tools::console
