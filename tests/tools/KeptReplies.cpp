// The replies the service keeps (PreparedReplies): a clinic's reply put together from the kept part of
// packages.txt and its own lines is the reply built as one, byte for byte, with the same faults,
// missing files and signed manifest, whatever the catalog holds.
#include "CatalogFixture.h"
#include "ClientReply.h"
#include "PreparedReplies.h"
#include "ReplySigning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace halvio::test;
namespace tools = halvio::tools;

namespace {

// Builds `count` package lines named from 1001 upward; with at most 8,999 lines every name has
// four digits, so each line is the same length and the manifest grows evenly with `count`. The two
// case labels say 720 lines overflow the signed manifest only once the clinic's package is added,
// while 800 overflow it with the common packages alone.
std::string manyPackages(int count) {
    std::string list;
    for (int i = 1; i <= count; ++i)
        list += "PAQUET_AU_NOM_LONG_" + std::to_string(1000 + i) + "|2026.01.10 10:00:00|Paquet\n";
    return list;
}

TEST(KeptReplies, AReplyPutTogetherIsTheReplyBuiltAsOne) {
    const std::string common = "HALVIO|2026.01.10 10:00:00|Programme\n"
                               "ABSENT|2026.01.10 10:00:00|Sans fichier\n"
                               "GABARITS|2026.01.11 10:00:00|Gabarits|avec barre\n";
    // Clinic one carries an update statement, an empty statement and a package of its own, SQL_C1.
    // A later case adds a lower-case sql_c1 line, and its label calls that the same package
    // offered twice.
    const std::string c1 = "nom=Clinique un\nescompte=15\nID=47\nstatement=update md set actif=1\n"
                           "statement=\npackage=SQL_C1|2026.01.12 10:00:00|Script\n";
    // Clinic two has no package line, so its mask below is an empty vector.
    const std::string c2 = "nom=Clinique deux\nescompte=0\nID=48\n";
    struct Case {
        const char* what;
        std::string packages, c1, c2;
    };
    // Each case changes one input of the no-fault set: the package list, one clinic's file, or the
    // list's size.
    const std::vector<Case> cases = {
        {"no fault", common, c1, c2},
        {"no common package", "", c1, c2},
        {"a fault in packages.txt", common + "MAUVAISE|2026.13.01 10:00:00|Date\n", c1, c2},
        {"a fault in the clinic's file", common, c1 + "sans egal\n", c2},
        {"a setting the updater refuses", common, "nom=Clinique un\nescompte=15,5\nID=47\n", c2},
        {"a package offered by both", common, c1 + "package=HALVIO|2026.02.01 10:00:00|Autre\n", c2},
        {"a package offered twice by the clinic", common, c1 + "package=sql_c1|2026.02.01 10:00:00|x\n", c2},
        {"a manifest too large with the clinic's package only", manyPackages(720), c1, c2},
        {"the common packages' manifest too large alone", manyPackages(800), c1, c2},
    };
    // A fresh fixture per case, so no file written for one case remains for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogFixture fixture;
        fixture.writePackageList(c.packages);
        // No file is written for ABSENT, so every reply has one missing file to compare. The
        // gabarits archive is longer than the others, so sizes in the body differ.
        fixture.writePackageFile("halvio.zip", "PK halvio");
        fixture.writePackageFile("gabarits.zip", "PK gabarits, plus long");
        fixture.writePackageFile("sql_c1.zip", "PK script");
        fixture.writeClient("C1", c.c1);
        fixture.writeClient("C2", c.c2);
        const tools::Catalog catalog(fixture.catalog());
        // Each form gets its own PreparedReplies, so the build count checked after the loop starts
        // again at zero.
        for (const bool withSignedForm : {true, false}) {
            tools::PreparedReplies replies(catalog, withSignedForm);
            // C2 first: C1's reply is put together from the common part C2's left.
            for (const char* code : {"C2", "C1", "C1"}) {
                SCOPED_TRACE(std::string(code) + (withSignedForm ? " signed" : " unsigned"));
                const auto entry = catalog.sharedClient(code);
                const auto list = catalog.sharedPackageList();
                // All-true masks keep every package of the list and of the clinic's entry. Each
                // mask must be as long as its package vector.
                const auto prepared = replies.reply(list, std::vector<bool>(list->packages.size(), true),
                                                    entry, std::vector<bool>(entry->packages.size(), true));
                // The reference reply, built in one piece from the same entry and list, with no
                // kept part.
                const tools::ClientReply whole = tools::buildClientReply(catalog, *entry, *list);
                EXPECT_EQ(prepared->reply.body, whole.body);
                EXPECT_EQ(prepared->reply.faults, whole.faults);
                ASSERT_EQ(prepared->reply.missingFiles.size(), whole.missingFiles.size());
                for (size_t i = 0; i < whole.missingFiles.size(); ++i) {
                    EXPECT_EQ(prepared->reply.missingFiles[i].fileName, whole.missingFiles[i].fileName);
                    EXPECT_EQ(prepared->reply.missingFiles[i].fault, whole.missingFiles[i].fault);
                }
                ASSERT_EQ(prepared->reply.offered.size(), whole.offered.size());
                for (size_t i = 0; i < whole.offered.size(); ++i)
                    EXPECT_EQ(prepared->reply.offered[i].name, whole.offered[i].name);
                std::optional<std::string> sizeFault;
                tools::ReplyManifest manifest;
                // A size fault and a manifest are expected only in the signed form and only when
                // the reply has no fault. Otherwise both sides must hold the empty optional and a
                // default manifest.
                if (withSignedForm && whole.faults.empty()) {
                    sizeFault = tools::signedReplySizeFault(whole.offered);
                    if (!sizeFault)
                        manifest = tools::replyManifest(catalog, whole.offered);
                }
                EXPECT_EQ(prepared->signedSizeFault, sizeFault);
                EXPECT_EQ(prepared->manifest().text, manifest.text);
                EXPECT_EQ(prepared->manifest().header, manifest.header);
            }
            // The second C1 is the kept reply.
            EXPECT_EQ(replies.built(), 2u);
        }
    }
}

} // namespace
