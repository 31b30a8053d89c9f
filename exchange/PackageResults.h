#pragma once
// What became of each package of the run, and the statements the clinic's database server refused:
// noted in the RunContext as the exchange and the transfer go, for the outcome the vendor receives
// at the end of the run (OutcomeMessage).

#include "OutcomeMessage.h"

#include <cstdint>
#include <string>

namespace halvio {

struct RunContext;

// A package the reply offered, as the exchange found it: Current (nothing newer) or NotReached (to be
// transferred). Names and dates are kept trimmed.
void noteOffer(RunContext& run, const std::string& name, const std::string& date, PackageResult result);

// The transfer's result for the package of that name and date, in place of what the exchange noted
// (appended when the exchange noted none: a transfer started alone).
struct PackageResultNote {
    PackageResult result;
    std::string category = {}; // a failure's kind: "download", "save", "install", "locked"
    std::string cause = {};
    std::uint64_t bytes = 0;
    double seconds = 0;
};
void notePackageResult(RunContext& run, const std::string& name, const std::string& date,
                       const PackageResultNote& note);

// A statement the server refused (a script's line, or one the reply sent): counted, and its message
// kept among the first kOutcomeServerMessages.
void noteRefusedStatement(RunContext& run, const std::string& message);

} // namespace halvio
