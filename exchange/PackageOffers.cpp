/*
 * Collapses package offers to one per MAJ record: recordName maps HALVIO27 onto HALVIO26,
 * newestOffers keeps the latest-dated offer of each record at the position of its first offer and
 * collects the others, and supersededOfferLine words each dropped offer for the log.
 */
#include "PackageOffers.h"

#include "Fonction.h"
#include "Windows1252.h"

namespace halvio {

namespace {

// Both dates have "/" turned into "." and then `than` must sort strictly before `dates`, so of two
// equal dates the later offer is not later and the first one stays.
bool isLaterThan(std::string_view dates, std::string_view than) {
    return lowerInByteOrder(ReplaceAll(than, "/", "."), ReplaceAll(dates, "/", "."));
}

} // namespace

std::string recordName(std::string_view nom) {
    return ReplaceAll(Trimmed(nom), "HALVIO27", "HALVIO26");
}

std::vector<OfferedPackage> newestOffers(const std::vector<OfferedPackage>& offers,
                                         std::vector<SupersededOffer>& superseded) {
    std::vector<OfferedPackage> kept;
    std::vector<std::string> keptRecords;
    for (const OfferedPackage& offer : offers) {
        const std::string record = recordName(offer.nom);
        size_t at = 0;
        while (at < keptRecords.size() && keptRecords[at] != record)
            ++at;
        if (at == keptRecords.size()) {
            kept.push_back(offer);
            keptRecords.push_back(record);
        } else if (isLaterThan(offer.dates, kept[at].dates)) {
            // The previous winner is dropped; its kept field points to this offer for now and is
            // set to the final winner by the loop below.
            superseded.push_back({kept[at], offer});
            kept[at] = offer;
        } else {
            superseded.push_back({offer, kept[at]});
        }
    }
    // A record offered three times reports each loser against the final winner.
    for (SupersededOffer& entry : superseded) {
        const std::string record = recordName(entry.dropped.nom);
        for (size_t i = 0; i < keptRecords.size(); ++i)
            if (keptRecords[i] == record)
                entry.kept = kept[i];
    }
    return kept;
}

std::string supersededOfferLine(const SupersededOffer& offer) {
    return fr("Paquet proposé deux fois : ") + Trimmed(offer.dropped.nom) + " du " + offer.dropped.dates +
           fr(" est écarté au profit de ") + Trimmed(offer.kept.nom) + " du " + offer.kept.dates + ".";
}

} // namespace halvio
