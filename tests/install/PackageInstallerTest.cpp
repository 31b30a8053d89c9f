// Unpacking, script runs and the record in MAJ, against real archives and the clinic database.
#include "PackageInstaller.h"
#include "ConnectionSecrets.h"
#include "DateTime.h"
#include "Fonction.h"
#include "InstallFixture.h"
#include "PackageNames.h"
#include "PackageServer.h"
#include "PackageTransfer.h"
#include "Windows1252.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

using namespace halvio;
using test::packageArchive;

namespace {

// Fixture that drives the unpacking and recording steps directly on a chosen tmem row, and also
// runs the whole transfer for the end-of-run tests; its helpers save archives, collect gauge
// positions and read MD ids.
class PackageInstaller : public test::InstallFixture {
protected:
    // The options default to an empty set; ScriptOverCharacterSets passes its own so the clinic
    // database is built with the character set under test.
    explicit PackageInstaller(const test::ClinicOptions& options = {}) : InstallFixture(options) {}
    // The current tmem row as the transfer leaves it before the unpacking: "Transmis".
    void transmittedRow(const std::string& nom, const std::string& description = "Description") {
        // The row is appended and then looked up from the first row, because install() reads the
        // description and dates of whatever row is current.
        addPackage(nom, description);
        model.tmem.first();
        // Names are compared trimmed, and the walk stops at the first match, so a second row of
        // the same name leaves the cursor on the earlier one.
        while (Trimmed(model.tmem.current().NOM) != Trimmed(nom))
            model.tmem.next();
    }
    // Saves an archive in the update folder and unpacks and records it as the package steps do.
    std::string install(const std::string& nom, const std::string& archive) {
        // The update folder may not exist yet in a fresh fixture.
        std::filesystem::create_directories(updateFolder());
        // The saved name keeps the package's case, e.g. "SQL_BAD" gives SQL_BAD.zip, while
        // unpackAndRun receives the lowercase "sql_bad.zip".
        const std::string file = Trimmed(nom) + ".zip";
        test::writeBytes(updateFile(file), archive);
        // If unpackAndRun throws, recordPackage below is never reached, which is how an unreadable
        // archive stays out of MAJ.
        std::string content = unpackAndRun(context, updateFile(file), lowerAscii(file));
        const PackageRow& row = model.tmem.current();
        // Name, description and dates are all trimmed before recording, so " PKG_A " is stored as
        // PKG_A.
        recordPackage(model, Trimmed(nom), Trimmed(row.DESCRIPTION), Trimmed(row.DATES), content);
        return content;
    }
    // Filled only after recordP1(), with one entry for each message pass during a run.
    std::vector<std::int32_t> p1AtEachMessagePass;
    void recordP1() {
        // Replaces any earlier onProcessMessages hook and reads the current-file gauge each time
        // messages are processed.
        view.onProcessMessages = [this] {
            p1AtEachMessagePass.push_back(view.gaugeProgress(GaugeId::CurrentFile));
        };
    }
    // Ids come back as text in the order the query gives.
    std::vector<std::string> mdIds() const {
        std::vector<std::string> ids;
        for (const auto& row : clinic.query("select id from md order by id"))
            ids.push_back(row[0]);
        return ids;
    }
};

// The script tests that store texts, over a clinic database whose text columns have no character
// set and one whose columns carry WIN1252: accented texts are stored byte for byte either way.
class ScriptOverCharacterSets : public PackageInstaller, public ::testing::WithParamInterface<std::string> {
protected:
    // GetParam() is usable in the constructor here, so the clinic is built with the tested
    // character set before any test body runs.
    ScriptOverCharacterSets() : PackageInstaller(test::ClinicOptions{.characterSet = GetParam()}) {}
};

} // namespace

// Both mixed-case and uppercase "SQL_" names run their script, while a name without the underscore
// prefix is only stored in MAJ.
TEST_P(ScriptOverCharacterSets, ScriptRunsLineByLineWhateverTheCaseOfItsName) {
    // Checks that the MD.TITRE column really carries the parameter's character set, so each
    // instance tests what its name says.
    ASSERT_EQ(test::columnCharacterSet(clinic.name(), clinic.password(), "MD", "TITRE"), GetParam());
    for (const char* nom : {"Sql_Fix", "SQL_FIX2"}) {
        transmittedRow(nom);
        install(nom, packageArchive(fr("insert into md (id, titre) values (1, 'Médecin à l''accueil')\r\n"
                                       "insert into md (id, recherche) values (2, 'ÉLODIE GAGNÉ')\r\n")));
        EXPECT_EQ(model.tmem.current().etat, fr("Installé")) << nom;
        // The doubled quote in the script stores a single apostrophe, and titre comes back with 16
        // trailing spaces after the text.
        EXPECT_EQ(sqlValue("select titre from md where id = 1"),
                  fr("Médecin à l'accueil") + std::string(16, ' '));
        EXPECT_EQ(sqlValue("select recherche from md where id = 2"), fr("ÉLODIE GAGNÉ"));
        // MD is emptied so the second name's inserts of ids 1 and 2 do not collide with the
        // first's.
        sql("delete from md");
    }
    transmittedRow("SQLFIX"); // no "SQL_" prefix: recorded only
    install("SQLFIX", packageArchive("insert into md (id) values (3)"));
    EXPECT_EQ(model.tmem.current().etat, "");
    EXPECT_TRUE(mdIds().empty());
    // Three rows: Sql_Fix, SQL_FIX2 and SQLFIX, the last recorded even though its script never
    // ran.
    EXPECT_EQ(majRows().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(ClinicCharacterSets, ScriptOverCharacterSets,
                         ::testing::ValuesIn(test::clinicCharacterSets()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(PackageInstaller, StatementOverTwoLinesGivesTwoFailuresThatAreIgnored) {
    transmittedRow("SQL_TWO");
    recordP1();
    install("SQL_TWO", packageArchive("insert into md (id) values (1)\r\n"
                                      "insert into md (id,\r\n"
                                      "titre) values (2, 'x')\r\n"
                                      "insert into md (id) values (3)\r\n"));
    EXPECT_EQ(mdIds(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(model.tmem.current().etat, fr("Installé"));
    // One message pass per script line, with the gauge set to the line's number first: four lines
    // give 1, 2, 3, 4.
    EXPECT_EQ(p1AtEachMessagePass, (std::vector<std::int32_t>{1, 2, 3, 4}));
    // Each failure logged with its statement, the server's message after it.
    const std::vector<std::string> lines = view.logUtf8();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Instruction refusée par le serveur, ignorée : insert into md (id,");
    EXPECT_EQ(lines[1], "Dynamic SQL Error");
    // The second failure is found by search, so the check holds however many lines the first
    // server message takes.
    const auto second = std::find(lines.begin(), lines.end(),
                                  "Instruction refusée par le serveur, ignorée : titre) values (2, 'x')");
    ASSERT_NE(second, lines.end());
    ASSERT_NE(second + 1, lines.end());
    EXPECT_EQ(*(second + 1), "Dynamic SQL Error");
    // Refused lines do not count as a failed package: no dialog, the row reads Installé and MAJ
    // gains its record.
    EXPECT_TRUE(view.dialogs.empty());
    EXPECT_EQ(majRows().size(), 1u);
}

TEST_F(PackageInstaller, RefusedLineCommitsItsLineNumberAndLeavesNothingPending) {
    transmittedRow("SQL_TX");
    // Opened here because runScriptPackage is called on its own, outside the unpacking.
    model.IB.open();
    runScriptPackage(model, "insert into md (id) values (NULL)\ninsert into md (id) values (4)\n"
                            "insert into md (id) values (NULL)\n");
    // The two NULL inserts are refused and only id 4 is stored.
    EXPECT_EQ(mdIds(), std::vector<std::string>{"4"});
    // Each line, refused or not, is done with its number: the next run starts after the last one.
    EXPECT_EQ(sqlValue("select LIGNE from MAJ_SCRIPT where NOM = 'SQL_TX'"), "3");
    EXPECT_FALSE(model.IBTransaction1.isActive());
}

// Lines end at \r\n, \r or \n: "1\r\n", "\r\n", "\n", "2\r", "\r", "3" gives six lines, three of
// them empty, so the gauge maximum is 6 and each line, empty or not, takes one step.
TEST_F(PackageInstaller, EmptyLinesAreSkippedButAdvanceTheGauge) {
    transmittedRow("SQL_GAPS");
    recordP1();
    install("SQL_GAPS",
            packageArchive("insert into md (id) values (1)\r\n\r\n\ninsert into md (id) values (2)\r"
                           "\rinsert into md (id) values (3)"));
    EXPECT_EQ(view.gaugeMaximum(GaugeId::CurrentFile), 6);
    EXPECT_EQ(p1AtEachMessagePass, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(mdIds(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(PackageInstaller, NulByteEndsTheScript) {
    transmittedRow("SQL_NUL");
    const std::string script =
        std::string("insert into md (id) values (1)\r\n") + '\0' + "insert into md (id) values (2)\r\n";
    install("SQL_NUL", packageArchive(script));
    EXPECT_EQ(mdIds(), std::vector<std::string>{"1"});
    // Column 3 of a MAJ row is the stored package content, NUL and later bytes included.
    EXPECT_EQ(majRows()[0][3], script); // the record keeps the whole content
}

TEST_F(PackageInstaller, OnlyTheFirstEntryIsUsed) {
    transmittedRow("SQL_MULTI");
    // The entries are written with the later name first, so this shows the first entry in archive
    // order is taken, not the first by name.
    const std::string archive = packageArchive({{"zzz_first.sql", "insert into md (id) values (1)"},
                                                {"aaa_second.sql", "insert into md (id) values (2)"}},
                                               secrets::kPackagePassword);
    const std::string content = install("SQL_MULTI", archive);
    EXPECT_EQ(content, "insert into md (id) values (1)");
    EXPECT_EQ(mdIds(), std::vector<std::string>{"1"});
    EXPECT_EQ(majRows()[0][3], "insert into md (id) values (1)");
}

TEST_F(PackageInstaller, UnreadableArchiveIsNotRecordedAndStaysInPlace) {
    const std::string good = packageArchive("insert into md (id) values (1)");
    // The empty archive is the 22-byte zip end-of-central-directory record alone, declaring no
    // entries.
    const std::pair<const char*, std::string> cases[] = {
        {"wrong password", packageArchive({{"a.sql", "insert into md (id) values (1)"}}, "autre")},
        {"damaged", good.substr(0, good.size() / 2)},
        {"not an archive", "PK but nothing else"},
        {"empty archive", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
    };
    for (const auto& [what, archive] : cases) {
        // Each pass adds another SQL_BAD row, but the cursor settles on the first one, whose
        // status must still be empty.
        transmittedRow("SQL_BAD");
        EXPECT_ANY_THROW(install("SQL_BAD", archive)) << what;
        // The file saved under its uppercase name is left where it was, for the next run.
        EXPECT_TRUE(std::filesystem::exists(updateFile("SQL_BAD.zip"))) << what;
        EXPECT_FALSE(uz.isOpen()) << what;
        EXPECT_TRUE(majRows().empty()) << what;
        EXPECT_TRUE(mdIds().empty()) << what;
        EXPECT_EQ(model.tmem.current().etat, "") << what;
    }
}

// Through the whole transfer: A_ONE installs, B_BAD arrives but fails to unpack under the wrong
// password, and C_THREE is never fetched.
TEST_F(PackageInstaller, FailedUnpackingEndsTheTransferUnstamped) {
    test::PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve("/kliso/update/a_one.zip", packageArchive("un"));
    publicHost.serve("/kliso/update/b_bad.zip", packageArchive({{"x", "deux"}}, "autre"));
    publicHost.serve("/kliso/update/c_three.zip", packageArchive("trois"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE");
    addPackage("B_BAD");
    addPackage("C_THREE");

    Button3Click(context);

    // B_BAD keeps "Transmis" since its download finished before the unpacking failed; C_THREE
    // stays blank.
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transmis", "Transmis", ""}));
    ASSERT_EQ(majRows().size(), 1u);
    EXPECT_EQ(majRows()[0][0], "A_ONE");
    EXPECT_TRUE(std::filesystem::exists(updateFile("b_bad.zip")));
    // No end-of-run stamp, so the next run still sees the packages after A_ONE as new.
    EXPECT_EQ(setupStamp(), kOldStamp);
    // A damaged package ends the run through the failed-package path (PackageFaultsTest).
    EXPECT_TRUE(view.closed);
}

TEST_F(PackageInstaller, DescriptionWithAnApostropheIsStored) {
    // Quotes inside the description must reach MAJ intact, together with the non-ASCII byte after
    // them.
    transmittedRow("OUTIL", "L'outil de l'h\xF4pital");
    install("OUTIL", packageArchive("contenu"));
    ASSERT_EQ(majRows().size(), 1u);
    EXPECT_EQ(majRows()[0][1], "L'outil de l'h\xF4pital");
}

TEST_F(PackageInstaller, RecordedPackageIsUpdatedInPlaceAndANewOneInserted) {
    sql("insert into maj (nom, description, dates, fichier) values ('PKG_A', 'ancien', '2001.01.01 "
        "00:00:00', 'vieux')");
    // Padding on name, description and dates is trimmed on recording; the dates still read back
    // with one trailing space.
    addPackage(" PKG_A ", " nouveau ", " 2024.06.07 08:09:10 ");
    addPackage("PKG_B", "autre", "2024.06.07 08:09:11");
    // The cursor is placed by hand here, first on PKG_A and then on PKG_B, since install() records
    // from the current row.
    model.tmem.first();
    install("PKG_A", packageArchive("neuf"));
    model.tmem.next();
    install("PKG_B", packageArchive("bee"));

    // PKG_A's old row is overwritten rather than a second row added.
    EXPECT_EQ(majRows(), (std::vector<std::vector<std::string>>{
                             {"PKG_A", "nouveau", "2024.06.07 08:09:10 ", "neuf"},
                             {"PKG_B", "autre", "2024.06.07 08:09:11 ", "bee"},
                         }));
}

// recordName maps HALVIO27 to HALVIO26, so that row is inserted or updated while an existing
// HALVIO27 row stays untouched.
TEST_F(PackageInstaller, Halvio27IsRecordedAsHalvio26) {
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::vector<std::string>> after;
    };
    const std::vector<Case> cases = {
        {"no HALVIO26 row: one is inserted",
         {},
         {{"HALVIO26", "Halvio 27", "2024.06.07 08:09:10 ", "exe27"}}},
        {"a HALVIO26 row is updated",
         {"insert into maj values ('HALVIO26', 'Halvio 26', '2020.01.01 00:00:00', 'exe26')"},
         {{"HALVIO26", "Halvio 27", "2024.06.07 08:09:10 ", "exe27"}}},
        {"a row still named HALVIO27 is left alone",
         {"insert into maj values ('HALVIO26', 'Halvio 26', '2020.01.01 00:00:00', 'exe26')",
          "insert into maj values ('HALVIO27', 'ancien 27', '2019.01.01 00:00:00', 'old27')"},
         {{"HALVIO26", "Halvio 27", "2024.06.07 08:09:10 ", "exe27"},
          {"HALVIO27", "ancien 27", "2019.01.01 00:00:00 ", "old27"}}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty MAJ and adds only its own rows.
        sql("delete from maj");
        for (const auto& statement : c.before)
            sql(statement);
        addPackage("HALVIO27", "Halvio 27", "2024.06.07 08:09:10");
        std::filesystem::create_directories(updateFolder());
        test::writeBytes(updateFile("halvio27.zip"), packageArchive("exe27"));
        const std::string content = unpackAndRun(context, updateFile("halvio27.zip"), "halvio27.zip");
        // The record takes the mapped name and explicit fields, so the extra tmem row each pass
        // adds has no effect.
        recordPackage(model, recordName("HALVIO27"), "Halvio 27", "2024.06.07 08:09:10", content);
        EXPECT_EQ(majRows(), c.after) << c.what;
    }
}

// A file of the same name under the current directory's update folder must survive, showing that
// the package file is deleted by the update folder's full path.
TEST_F(PackageInstaller, PackageFileIsDeletedWhateverTheCurrentDirectory) {
    test::PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve("/kliso/update/pkg.zip", packageArchive("contenu"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("PKG");
    test::TempFolder elsewhere;
    std::filesystem::create_directory(elsewhere.file("update"));
    test::writeBytes(elsewhere.file("update/pkg.zip"), "a file of the same name elsewhere");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());

    Button3Click(context);
    // Restored right after the run, before the temporary folder is removed at scope end.
    std::filesystem::current_path(previous);

    EXPECT_FALSE(std::filesystem::exists(updateFile("pkg.zip")));
    EXPECT_TRUE(std::filesystem::exists(elsewhere.file("update/pkg.zip")));
    EXPECT_EQ(majRows().size(), 1u);
}

TEST_F(PackageInstaller, EndOfRunIsStampedAfterTheLastPackage) {
    test::PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve("/kliso/update/a_one.zip", packageArchive("un"));
    publicHost.serve("/kliso/update/b_two.zip", packageArchive("deux"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE");
    addPackage("B_TWO");

    const std::string runStart = DateTimeText(DateTime::now());
    std::string lastPackageSaved;
    view.onLog = [&](const std::string& line) {
        // Index 1 is B_TWO, the last package, so the recorded time is taken after its file was
        // saved.
        if (line == fr("Fichier sauvé") && model.tmem.currentIndex() == 1) {
            // Let the clock pass the second at which the run began.
            static_cast<void>(
                QTest::qWaitFor([&] { return DateTimeText(DateTime::now()) != runStart; }, 3000));
            lastPackageSaved = DateTimeText(DateTime::now());
        }
    };
    Button3Click(context);

    ASSERT_NE(lastPackageSaved, runStart);
    const std::string stamp = setupStamp();
    // The stamp can be no earlier than the last save, which it would be if taken at the start of
    // the run.
    EXPECT_GE(stamp, lastPackageSaved);
    EXPECT_LE(stamp, DateTimeText(DateTime::now()));
    EXPECT_FALSE(model.IB.isOpen());
}

TEST_F(PackageInstaller, EndOfRunIsStampedOnlyWhenNothingWasLeftBlocked) {
    struct Case {
        const char* what;
        bool setupHeld;
        bool releasedDuringTheWait;
        int blockedReplyStatements;
        bool stamped;
    };
    const Case cases[] = {
        {"SETUP held by another workstation past the wait", true, false, 0, false},
        {"SETUP released during the wait", true, true, 0, true},
        {"a statement of the reply was left out", false, false, 1, false},
    };
    // A one-second wait keeps the held-lock case short.
    model.lockConflictWait = std::chrono::seconds(1);
    test::PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve("/kliso/update/a_one.zip", packageArchive("un"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE"); // installed again by each case, its record deleted before
    for (const Case& c : cases) {
        // SETUP's maj is put back before each case so a stamp from the previous case is not
        // counted.
        sql(std::string("update setup set maj = '2004-05-11 14:03:22'"));
        sql("delete from maj");
        // The log is cleared so the check for a notice sees only this case.
        view.log.clear();
        context.blockedReplyStatements = c.blockedReplyStatements;
        std::optional<test::OtherConnection> workstation;
        if (c.setupHeld) {
            workstation.emplace(clinic.name(), clinic.password());
            // An uncommitted update from another connection holds the SETUP row while the run
            // tries to stamp it.
            workstation->execute("update setup set tel = '418 555-0000'");
        }
        view.onProcessMessages = [&] {
            // Rolling back when the run processes messages during its wait frees the row before
            // the wait runs out.
            if (c.releasedDuringTheWait && workstation && workstation->inTransaction())
                workstation->rollback();
        };

        Button3Click(context);
        view.onProcessMessages = nullptr;
        // Releases a lock still held so the next case starts with SETUP free.
        if (workstation && workstation->inTransaction())
            workstation->rollback();

        EXPECT_EQ(majRows().size(), 1u) << c.what;
        EXPECT_EQ(setupStamp() != kOldStamp, c.stamped) << c.what;
        const std::vector<std::string> lines = view.logUtf8();
        // Each prefix test with rfind at position 0 is a starts-with check.
        const bool told = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Date de mise à jour non inscrite", 0) == 0 ||
                   line.rfind("Des instructions de la mise à jour n'ont pas été appliquées", 0) == 0;
        });
        // The clinic is told exactly when the stamp was not written.
        EXPECT_EQ(told, !c.stamped) << c.what << testing::PrintToString(lines);
        EXPECT_FALSE(model.IB.isOpen()) << c.what;
    }
    // Put back to zero so nothing after the loop sees a blocked reply statement.
    context.blockedReplyStatements = 0;
}
