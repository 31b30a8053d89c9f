/*
 * Records per-package results and server refusals in the RunContext: noteOffer appends an entry as
 * the exchange meets an offer, notePackageResult later overwrites the matching entry with the
 * transfer's result, and noteRefusedStatement counts refusals while keeping only a bounded number
 * of messages.
 */
#include "PackageResults.h"

#include "Fonction.h"
#include "RunContext.h"

namespace halvio {

void noteOffer(RunContext& run, const std::string& name, const std::string& date, PackageResult result) {
    OutcomePackage package;
    package.name = Trimmed(name);
    package.date = Trimmed(date);
    package.result = result;
    run.packageResults.push_back(std::move(package));
}

void notePackageResult(RunContext& run, const std::string& name, const std::string& date,
                       const PackageResultNote& note) {
    const std::string trimmedName = Trimmed(name);
    const std::string trimmedDate = Trimmed(date);
    OutcomePackage* package = nullptr;
    // Matches on trimmed name and date; the loop does not stop early, so when two entries match,
    // the last one is updated.
    for (OutcomePackage& noted : run.packageResults)
        if (noted.name == trimmedName && noted.date == trimmedDate)
            package = &noted;
    if (!package) {
        noteOffer(run, trimmedName, trimmedDate, note.result);
        package = &run.packageResults.back();
    }
    package->result = note.result;
    package->category = note.category;
    package->cause = note.cause;
    package->bytes = note.bytes;
    package->seconds = note.seconds;
}

void noteRefusedStatement(RunContext& run, const std::string& message) {
    ++run.refusedStatements;
    if (run.refusalMessages.size() < kOutcomeServerMessages)
        run.refusalMessages.push_back(message);
}

} // namespace halvio
