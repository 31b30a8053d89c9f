// The reduction of the offers of one reply to one per MAJ record, as a table of offers.
#include "PackageOffers.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

using namespace halvio;

namespace {

OfferedPackage offer(const char* nom, const char* dates) {
    OfferedPackage package;
    package.nom = nom;
    package.dates = dates;
    return package;
}

std::string shown(const OfferedPackage& package) {
    return package.nom + "@" + package.dates;
}

} // namespace

TEST(PackageOffers, OneOfferPerRecordTheLatestAtThePlaceOfTheFirst) {
    struct Case {
        const char* what;
        std::vector<OfferedPackage> offers;
        std::vector<std::string> kept;
        std::vector<std::string> superseded; // "dropped > kept"
    };
    const Case cases[] = {
        {"distinct names",
         {offer("A", "2024.01.01 00:00:00"), offer("B", "2024.01.01 00:00:00")},
         {"A@2024.01.01 00:00:00", "B@2024.01.01 00:00:00"},
         {}},
        {"three offers of one name, the latest in the middle",
         {offer("A", "2024.01.01 00:00:00"), offer("B", "2024.01.01 00:00:00"),
          offer("A", "2024.03.01 00:00:00"), offer("A", "2024.02.01 00:00:00")},
         {"A@2024.03.01 00:00:00", "B@2024.01.01 00:00:00"},
         {"A@2024.01.01 00:00:00 > A@2024.03.01 00:00:00", "A@2024.02.01 00:00:00 > A@2024.03.01 00:00:00"}},
        {"equal dates keep the first",
         {offer("A", "2024.01.01 00:00:00"), offer(" A ", "2024/01/01 00:00:00")},
         {"A@2024.01.01 00:00:00"},
         {" A @2024/01/01 00:00:00 > A@2024.01.01 00:00:00"}},
        {"slashes read as points",
         {offer("A", "2024/02/01 00:00:00"), offer("A", "2024.01.31 23:59:59")},
         {"A@2024/02/01 00:00:00"},
         {"A@2024.01.31 23:59:59 > A@2024/02/01 00:00:00"}},
        {"HALVIO27 and HALVIO26 are one record",
         {offer("HALVIO27", "2024.01.01 00:00:00"), offer("HALVIO26", "2024.02.01 00:00:00")},
         {"HALVIO26@2024.02.01 00:00:00"},
         {"HALVIO27@2024.01.01 00:00:00 > HALVIO26@2024.02.01 00:00:00"}},
        {"letter case makes another record",
         {offer("halvio27", "2024.01.01 00:00:00"), offer("HALVIO26", "2024.02.01 00:00:00")},
         {"halvio27@2024.01.01 00:00:00", "HALVIO26@2024.02.01 00:00:00"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SupersededOffer> superseded;
        std::vector<std::string> kept;
        for (const OfferedPackage& package : newestOffers(c.offers, superseded))
            kept.push_back(shown(package));
        EXPECT_EQ(kept, c.kept);
        std::vector<std::string> gaveWay;
        for (const SupersededOffer& entry : superseded)
            gaveWay.push_back(shown(entry.dropped) + " > " + shown(entry.kept));
        EXPECT_EQ(gaveWay, c.superseded);
    }
}

TEST(PackageOffers, TheLineSaysWhichOfferGaveWayToWhich) {
    const SupersededOffer entry{offer("HALVIO27", "2024.01.01 00:00:00"),
                                offer("HALVIO26", "2024.02.01 00:00:00")};
    EXPECT_EQ(
        utf8FromCp1252(supersededOfferLine(entry)),
        "Paquet proposé deux fois : HALVIO27 du 2024.01.01 00:00:00 est écarté au profit de HALVIO26 du "
        "2024.02.01 00:00:00.");
}

TEST(PackageOffers, RecordNameStoresHalvio27AsHalvio26) {
    EXPECT_EQ(recordName(" HALVIO27 "), "HALVIO26");
    EXPECT_EQ(recordName("HALVIO27B"), "HALVIO26B");
    EXPECT_EQ(recordName("halvio27"), "halvio27");
}
