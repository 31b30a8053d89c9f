#pragma once
// Offers of the package list that end in the same row of MAJ: a name offered twice (in the common
// list and in a clinic's own list, with another date), or HALVIO27 beside HALVIO26, which share a
// record and a program file. A run installs each record once, from the offer with the latest date:
// an older one would run a script again, or put an older program file over a newer one.

#include "ReplyGrammar.h"

#include <string>
#include <string_view>
#include <vector>

namespace halvio {

// The trimmed package name with "HALVIO27" replaced by "HALVIO26" (letter case respected): both
// names stand for one program file, so they share one row of MAJ. Offers are looked up and stored
// under it.
std::string recordName(std::string_view nom);

// An offer that gives way to another of the same record.
struct SupersededOffer {
    OfferedPackage dropped;
    OfferedPackage kept;
};

// The offers with one per record name: the one with the latest date ("/" reads as ".", bytes
// compared as the pending rule does; of equal dates the first offered), at the place of the first
// offer of its record. The others are appended to `superseded`.
std::vector<OfferedPackage> newestOffers(const std::vector<OfferedPackage>& offers,
                                         std::vector<SupersededOffer>& superseded);

// The French activity-log line (Windows-1252) for an offer that gives way.
std::string supersededOfferLine(const SupersededOffer& offer);

} // namespace halvio
