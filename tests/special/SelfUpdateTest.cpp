// The updater replacing itself: the start check against the running file's time, the start and
// install variants with the real copy-tool start, and what a bad MAJ row leaves behind.
#include "SelfUpdate.h"
#include "Files.h"
#include "Fonction.h"
#include "ReadOnlyFolder.h"
#include "RunFixture.h"
#include "SmallDisk.h"
#include "SpecialPackages.h"
#include "SystemError.h"
#include "Windows1252.h"

#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace halvio;

namespace {

// SetUp gives the program file this write time, so a MAJ row dated "2021.06.15 10:20:30" matches
// it and one dated "2021.06.15 10:20:31" is one second newer.
const DateTime kProgramTime{2021, 6, 15, 10, 20, 30};
// A program of this workstation's system and processor, as a new updater must be: this test's own
// file, with bytes after its end that tell it from the running one (the loader ignores them).
const std::string kNewUpdater = platform::readWholeFile("/proc/self/exe") + "\nnew updater\n";
// Stands in for the copy tool: notes its folder and arguments, written whole.
const std::string kCopyTool = "#!/bin/sh\n{ pwd; echo \"$*\"; } > started.tmp; mv started.tmp started\n";

// Each test starts with the program file dated kProgramTime and the countdown running, so it can
// see whether a check stopped the countdown, wrote Maj_kliso.new or copie.exe, or closed the
// window and database.
class SelfUpdateFixture : public test::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // The start check compares a MAJ row's DATES with this file's time, so the time must be
        // set before any check runs.
        ASSERT_TRUE(platform::setLastWriteTime(context.programFile, kProgramTime));
        // expectNothingReplaced requires the countdown still running; the start variant that finds
        // a newer updater turns it off.
        view.countdownRunning = true;
    }

    // The row goes straight into the MAJ table through the test database's name and password,
    // apart from the model's connections.
    void addMajRow(const std::string& nom, const std::string& dates, const std::string& fichier) {
        test::insertMajRow(database.name(), database.password(), nom, dates, fichier);
    }

    // True only when the check started the copy tool and closed the window, as in the
    // one-second-newer test; false when the start goes on.
    bool startCheck() { return checkSelfUpdateAtStart(context); }

    bool waitForCopyTool() {
        return QTest::qWaitFor([&] { return platform::fileExists(programPath("started")); }, 20000);
    }

    // A run that left the updater alone: no new updater or copy tool written, no dialog, countdown
    // still running, window and database open.
    void expectNothingReplaced() {
        EXPECT_FALSE(platform::fileExists(programPath("Maj_kliso.new")));
        EXPECT_FALSE(platform::fileExists(programPath("copie.exe")));
        EXPECT_TRUE(view.dialogs.empty());
        EXPECT_TRUE(view.countdownRunning);
        EXPECT_FALSE(view.closed);
        EXPECT_TRUE(model.IB.isOpen());
    }

    void expectCopyToolStarted() {
        EXPECT_EQ(platform::readWholeFile(programPath("copie.exe")), kCopyTool);
        EXPECT_EQ(access(programPath("copie.exe").c_str(), X_OK), 0);
        ASSERT_TRUE(waitForCopyTool());
        EXPECT_EQ(platform::readWholeFile(programPath("started")),
                  programFolder.path() + "\nmaj_kliso.new maj_kliso.exe\n");
        EXPECT_FALSE(model.IB.isOpen());
        EXPECT_TRUE(view.closed);
    }
};

} // namespace

// The row's DATES are trimmed and must be strictly greater as text: trailing or leading spaces do
// not count, "2021.06.15" is a prefix and so smaller, an empty text is never newer, and
// "2021.06.15 10:20:30." is greater only because it is longer.
TEST(SelfUpdateDates, OnlyAGreaterTrimmedTextIsNewer) {
    struct Case {
        const char* dates;
        bool newer;
    };
    const char* program = "2021.06.15 10:20:30";
    for (const Case& c : {Case{"2021.06.15 10:20:30 ", false}, Case{"2021.06.15 10:20:31 ", true},
                          Case{"2021.06.15 10:20:29 ", false}, Case{"  2022.01.01 00:00:00", true},
                          Case{"2021.06.15", false}, Case{"", false}, Case{"2021.06.15 10:20:30.", true}})
        EXPECT_EQ(isNewerThanProgram(c.dates, program), c.newer) << '"' << c.dates << '"';
}

// Equal dates are not newer, so even with a COPIE row present nothing is written or started.
TEST_F(SelfUpdateFixture, AnUpdaterDatedAsTheRunningFileIsNotInstalled) {
    addMajRow("MAJ_KLISO", "2021.06.15 10:20:30", kNewUpdater);
    addMajRow("COPIE", "2021.01.01 00:00:00", kCopyTool);
    EXPECT_FALSE(startCheck());
    expectNothingReplaced();
}

TEST_F(SelfUpdateFixture, WithoutAnUpdaterRowTheStartGoesOn) {
    addMajRow("COPIE", "2021.01.01 00:00:00", kCopyTool);
    EXPECT_FALSE(startCheck());
    expectNothingReplaced();
}

// The check still returns true and starts the copy tool after Esc-Annuler: the form only informs
// and closes by itself.
TEST_F(SelfUpdateFixture, AnUpdaterOneSecondNewerReplacesTheRunningOneEvenWhenTheUserCancels) {
    // Whatever the running file is called, the copy tool is told to replace maj_kliso.exe.
    platform::writeWholeFile(programPath("updater-under-test"), "the running updater");
    ASSERT_TRUE(platform::setLastWriteTime(programPath("updater-under-test"), kProgramTime));
    context.programFile = programPath("updater-under-test");
    addMajRow("MAJ_KLISO", "2021.06.15 10:20:31", kNewUpdater);
    addMajRow("COPIE", "2021.01.01 00:00:00", kCopyTool);
    view.messageFormResult = 3; // Esc-Annuler

    EXPECT_TRUE(startCheck());

    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].kind, "form");
    EXPECT_EQ(view.dialogs[0].mode, messagemode::kInformationClosingByItself);
    EXPECT_EQ(utf8FromCp1252(view.dialogs[0].text),
              "Il existe une version plus récente du programme de mise à jour!\r\nIl sera rechargé!.");
    EXPECT_FALSE(view.countdownRunning);
    EXPECT_EQ(platform::readWholeFile(programPath("Maj_kliso.new")), kNewUpdater);
    // The new file takes the MAJ row's DATES as its write time, not the time it was written.
    EXPECT_EQ(DateTimeText(platform::lastWriteTime(programPath("Maj_kliso.new"))), "2021.06.15 10:20:31");
    expectCopyToolStarted();
    EXPECT_EQ(platform::readWholeFile(context.programFile), "the running updater");
}

// "2021.06.31" sorts after the program's date, so the check takes it as newer and writes
// Maj_kliso.new, then fails to read the date into a time and throws with that text before writing
// copie.exe.
TEST_F(SelfUpdateFixture, AnUnreadableDateStopsAfterTheNewFileWithoutTheCopyTool) {
    addMajRow("MAJ_KLISO", "2021.06.31 10:20:31", kNewUpdater); // greater, but no such day
    addMajRow("COPIE", "2021.01.01 00:00:00", kCopyTool);

    try {
        startCheck();
        FAIL() << "an unreadable DATES must end the start";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("2021.06.31 10:20:31"), std::string::npos) << error.what();
    }

    EXPECT_EQ(platform::readWholeFile(programPath("Maj_kliso.new")), kNewUpdater);
    EXPECT_FALSE(platform::fileExists(programPath("copie.exe")));
    EXPECT_FALSE(view.closed);
    EXPECT_FALSE(view.countdownRunning);
    EXPECT_TRUE(model.IB.isOpen());
}

// The install variant: the MAJ_KLISO package row is made current with SQL_AFTER after it, and the
// updater arrives as the package's bytes rather than from the start check.
TEST_F(SelfUpdateFixture, ThePackageMajKlisoReplacesTheUpdaterAndEndsTheTransfer) {
    addMajRow("MAJ_KLISO", "2030.01.01 00:00:00", "the recorded package");
    addMajRow("COPIE", "2021.01.01 00:00:00", kCopyTool);
    addPackageRow("MAJ_KLISO");
    addPackageRow("SQL_AFTER");
    model.tmem.moveTo(0);
    const auto before = DateTime::now();

    const SpecialHandlingOutcome outcome =
        handleSpecialPackage(context, SpecialPackage::MajKliso, kNewUpdater);

    EXPECT_TRUE(outcome.endsTransfer);
    EXPECT_EQ(view.logUtf8(),
              (std::vector<std::string>{"Tentative de sauver sur " + programFolder.path() + "/Maj_kliso.new",
                                        "sauver!"}));
    EXPECT_EQ(platform::readWholeFile(programPath("Maj_kliso.new")), kNewUpdater);
    // DateTimeText is fixed-width "YYYY.MM.DD hh:mm:ss", so comparing the texts compares the
    // times; here the file is stamped with the time of writing, not the row's 2030 date.
    EXPECT_GE(DateTimeText(platform::lastWriteTime(programPath("Maj_kliso.new"))), DateTimeText(before));
    EXPECT_TRUE(view.dialogs.empty());
    EXPECT_TRUE(view.countdownRunning); // the install variant leaves the timers to the closing window
    expectCopyToolStarted();
    // The next package's row keeps Transmis: ending the transfer leaves it unprocessed.
    EXPECT_EQ(model.tmem.row(1).etat, "Transmis");
}

namespace {

// A copy tool that cannot take over, or a Maj_kliso.new that cannot be written (a program folder
// where only update/ may be written), in either variant: the running updater stays and goes on.
enum class CopyToolFault { NoCopieRow, NotAProgram, CannotBeWritten, NewUpdaterNotWritable };
// AtStart goes through startCheck; DuringInstall goes through handleSpecialPackage with two
// package rows.
enum class Variant { AtStart, DuringInstall };

struct CopyToolCase {
    const char* name;
    CopyToolFault fault;
    Variant variant;
    const char* logged; // the reason in the log line
};

// gtest prints a failing parameter with this instead of dumping the struct's bytes.
void PrintTo(const CopyToolCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyToolCannotStart : public SelfUpdateFixture, public ::testing::WithParamInterface<CopyToolCase> {};

} // namespace

TEST_P(CopyToolCannotStart, KeepsTheRunningUpdaterAndGoesOn) {
    const CopyToolCase& c = GetParam();
    addMajRow("MAJ_KLISO", "2021.06.15 10:20:31", kNewUpdater);
    // A row unrelated to the updater; the final query shows it is never removed.
    addMajRow("SQL_OTHER", "2021.01.01 00:00:00", "stays");
    if (c.fault == CopyToolFault::NotAProgram)
        addMajRow("COPIE", "2021.01.01 00:00:00", "neither a program nor a script");
    else if (c.fault != CopyToolFault::NoCopieRow)
        addMajRow("COPIE", "2021.01.01 00:00:00", kCopyTool);
    // A folder at copie.exe's path makes writing the copy tool fail.
    if (c.fault == CopyToolFault::CannotBeWritten)
        platform::createFolder(programPath("copie.exe"));
    // A folder at Maj_kliso.new's path makes writing the new updater fail before the copy tool is
    // written.
    if (c.fault == CopyToolFault::NewUpdaterNotWritable)
        platform::createFolder(programPath("Maj_kliso.new"));

    // At start the check first shows its closing-by-itself information form, so the notice is the
    // second dialog; during install the notice is the only one.
    if (c.variant == Variant::AtStart) {
        view.messageFormResult = 0;
        EXPECT_FALSE(startCheck()) << "the show handler goes on to the countdown";
        ASSERT_EQ(view.dialogs.size(), 2u);
        EXPECT_EQ(view.dialogs[0].mode, messagemode::kInformationClosingByItself);
    } else {
        addPackageRow("MAJ_KLISO");
        addPackageRow("SQL_AFTER");
        model.tmem.moveTo(0);
        EXPECT_FALSE(handleSpecialPackage(context, SpecialPackage::MajKliso, kNewUpdater).endsTransfer)
            << "the transfer goes on with the next package";
        ASSERT_EQ(view.dialogs.size(), 1u);
    }

    const auto& notice = view.dialogs.back();
    EXPECT_EQ(notice.kind, "form");
    EXPECT_EQ(notice.mode, -80) << "closes by itself: nobody may be there";
    EXPECT_EQ(utf8FromCp1252(notice.text),
              std::string("Le programme de mise à jour n'a pas pu être remplacé : ") +
                  (c.fault == CopyToolFault::NewUpdaterNotWritable ? "Maj_kliso.new n'a pas pu être écrit"
                                                                   : "l'outil de copie ne démarre pas") +
                  ".\r\nLa mise à jour continue avec la version actuelle.");
    const auto log = view.logUtf8();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(
        log.back().rfind(std::string("Remplacement du programme de mise à jour impossible : ") + c.logged, 0),
        0u)
        << log.back();
    // No Maj_kliso.new is left behind that a later start could take up.
    EXPECT_FALSE(platform::fileExists(programPath("Maj_kliso.new")));
    if (c.fault == CopyToolFault::NewUpdaterNotWritable) {
        // When the new updater cannot be written, the copy tool is never written either.
        EXPECT_FALSE(platform::fileExists(programPath("copie.exe")));
    }
    EXPECT_EQ(platform::readWholeFile(context.programFile), "the running updater");
    EXPECT_FALSE(view.closed);
    EXPECT_TRUE(model.IB.isOpen()) << "the run goes on with the database";
    // Half a second with no started file shows no copy tool ran.
    EXPECT_FALSE(QTest::qWaitFor([&] { return platform::fileExists(programPath("started")); }, 500));
    // Nothing left for the next start to try again; the service offers the package again.
    std::vector<std::vector<std::string>> left = {{"SQL_OTHER"}};
    // COPIE stays whenever it was added; only the MAJ_KLISO row is gone.
    if (c.fault != CopyToolFault::NoCopieRow)
        left.insert(left.begin(), {"COPIE"});
    EXPECT_EQ(query("select nom from maj order by nom"), left);
}

// Four faults in each of the two variants; the logged texts that end in "(" are prefixes, since
// the system's reason follows them.
INSTANTIATE_TEST_SUITE_P(
    SelfUpdate, CopyToolCannotStart,
    ::testing::Values(CopyToolCase{"NoCopieRowAtStart", CopyToolFault::NoCopieRow, Variant::AtStart,
                                   "la table MAJ ne contient pas l'outil de copie (COPIE)."},
                      CopyToolCase{"NoCopieRowDuringInstall", CopyToolFault::NoCopieRow,
                                   Variant::DuringInstall,
                                   "la table MAJ ne contient pas l'outil de copie (COPIE)."},
                      CopyToolCase{"NotAProgramAtStart", CopyToolFault::NotAProgram, Variant::AtStart,
                                   "copie.exe n'a pas pu être démarré."},
                      CopyToolCase{"NotAProgramDuringInstall", CopyToolFault::NotAProgram,
                                   Variant::DuringInstall, "copie.exe n'a pas pu être démarré."},
                      CopyToolCase{"CannotBeWrittenAtStart", CopyToolFault::CannotBeWritten, Variant::AtStart,
                                   "copie.exe n'a pas pu être écrit ("},
                      CopyToolCase{"CannotBeWrittenDuringInstall", CopyToolFault::CannotBeWritten,
                                   Variant::DuringInstall, "copie.exe n'a pas pu être écrit ("},
                      CopyToolCase{"NewUpdaterNotWritableAtStart", CopyToolFault::NewUpdaterNotWritable,
                                   Variant::AtStart, "Maj_kliso.new n'a pas pu être écrit ("},
                      CopyToolCase{"NewUpdaterNotWritableDuringInstall", CopyToolFault::NewUpdaterNotWritable,
                                   Variant::DuringInstall, "Maj_kliso.new n'a pas pu être écrit ("}),
    [](const auto& info) { return std::string(info.param.name); });

// A program folder whose owner lets the updater write update/ only (read-only for root too): the
// first start that finds a newer updater asks once, cannot write Maj_kliso.new, says so in a notice
// that closes by itself and goes on; the next start finds nothing to retry and asks nobody; the
// run's transfer, offered the updater again, keeps the running one and goes on.
TEST_F(SelfUpdateFixture, InAProgramFolderWhereOnlyUpdateMayBeWrittenNoStartIsHeldUp) {
    // ReadOnlyFolder needs a mount, which needs root.
    if (!test::SmallDisk::available())
        GTEST_SKIP() << "needs root to mount the program folder read-only";
    addMajRow("MAJ_KLISO", "2021.06.15 10:20:31", kNewUpdater);
    addMajRow("COPIE", "2021.01.01 00:00:00", kCopyTool);
    // Until readOnly is destroyed, the program folder refuses writes and only update/ accepts
    // them, as the two probes below check.
    test::ReadOnlyFolder readOnly(programFolder.path(), programPath("update"));
    EXPECT_THROW(platform::writeWholeFile(programPath("probe"), "x"), platform::SystemError);
    platform::writeWholeFile(programPath("update/probe"), "x");
    const std::string notice =
        "Le programme de mise à jour n'a pas pu être remplacé : Maj_kliso.new n'a pas pu "
        "être écrit.\r\nLa mise à jour continue avec la version actuelle.";

    // The first start asks once with the information form, then cannot write Maj_kliso.new and
    // shows the notice.
    view.messageFormResult = 0;
    EXPECT_FALSE(startCheck()) << "the show handler goes on to the countdown";
    ASSERT_EQ(view.dialogs.size(), 2u);
    EXPECT_EQ(view.dialogs[0].mode, messagemode::kInformationClosingByItself);
    EXPECT_EQ(view.dialogs[1].mode, -80) << "closes by itself: nobody may be there";
    EXPECT_EQ(utf8FromCp1252(view.dialogs[1].text), notice);
    EXPECT_EQ(
        view.logUtf8().back().rfind(
            "Remplacement du programme de mise à jour impossible : Maj_kliso.new n'a pas pu être écrit (", 0),
        0u)
        << view.logUtf8().back();
    EXPECT_FALSE(view.closed);
    EXPECT_TRUE(model.IB.isOpen());
    model.IBSQL1.close();

    // Cleared so that an empty list after the second check shows that start showed nothing.
    view.dialogs.clear();
    EXPECT_FALSE(startCheck());
    EXPECT_TRUE(view.dialogs.empty()) << "a later start waits for someone again";
    model.IBSQL1.close();

    // The service offers the updater again; the transfer records it, cannot write it and goes on.
    addPackageRow("MAJ_KLISO");
    addPackageRow("SQL_AFTER");
    model.tmem.moveTo(0);
    // The transfer records the package, fails to write Maj_kliso.new and goes on with the next
    // package instead of ending.
    EXPECT_FALSE(handleSpecialPackage(context, SpecialPackage::MajKliso, kNewUpdater).endsTransfer);
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].mode, -80);
    EXPECT_EQ(utf8FromCp1252(view.dialogs[0].text), notice);
    EXPECT_FALSE(view.closed);
    // The MAJ_KLISO row is gone, so no later start retries it.
    EXPECT_EQ(query("select count(*) from maj where nom = 'MAJ_KLISO'"),
              (std::vector<std::vector<std::string>>{{"0"}}));
    EXPECT_EQ(platform::readWholeFile(context.programFile), "the running updater");
}
