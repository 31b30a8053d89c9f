// The transfer procedure against real loopback hosts, real archives and the clinic database.
#include "PackageTransfer.h"
#include "Crypto.h"
#include "Fonction.h"
#include "InstallFixture.h"
#include "LoopbackHttpServer.h"
#include "PackageServer.h"
#include "RefusedPort.h"
#include "SmallDisk.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

using namespace halvio;
using test::packageArchive;
using test::PackageServer;
using test::RefusedPort;

namespace {

// Adds readers over the fixture's view and database so that each test can state what a transfer
// run logged, showed and recorded.
class PackageTransfer : public test::InstallFixture {
protected:
    // The lines come back as UTF-8, which lets the tests compare them with the accented literals
    // as written.
    std::vector<std::string> log() const { return view.logUtf8(); }
    // Matches a whole line exactly, not a part of one.
    bool logHas(const std::string& utf8Line) const {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), utf8Line) != lines.end();
    }
    // Counts exact whole-line matches. The tests use it to check how many times a host's failure
    // was logged.
    long logCount(const std::string& utf8Line) const {
        const auto lines = log();
        return std::count(lines.begin(), lines.end(), utf8Line);
    }
    // Renders each dialog as "kind:text" with its text converted from CP1252. For example, the
    // closing notice becomes kFailureForm.
    std::vector<std::string> dialogTexts() const {
        std::vector<std::string> texts;
        for (const auto& dialog : view.dialogs)
            texts.push_back(dialog.kind + ":" + utf8FromCp1252(dialog.text));
        return texts;
    }
    // The bytes of each package file at the moment "Fichier sauvé" is logged.
    std::vector<std::string> savedFiles;
    // Installing onLog replaces any handler set before. The file is read when "Fichier sauvé"
    // arrives because, as the first test shows, it no longer exists once the run has installed it.
    void captureSavedFiles(const std::string& fileName) {
        view.onLog = [this, fileName](const std::string& line) {
            if (line == fr("Fichier sauvé"))
                savedFiles.push_back(test::readBytes(updateFile(fileName)));
        };
    }
    // Column 0 of a maj row holds the package name. Column 3 holds the package content that the
    // tests compare.
    std::vector<std::string> majNames() const {
        std::vector<std::string> names;
        for (const auto& row : majRows())
            names.push_back(row[0]);
        return names;
    }

    // path("a_one.zip") gives "/kliso/update/a_one.zip", the form in which both
    // PackageServer::requests and serve name a file.
    static std::string path(const std::string& file) { return "/kliso/update/" + file; }

    // The end of a run whose download of fileName failed: the mode 80 form last, the window closed,
    // no file of that name left, and SETUP not stamped.
    void expectTheFailedDownloadEnd(const std::string& fileName) const;
    // A_ONE and B_TWO both fetched from the internal address and recorded, without a word to the
    // user, and the run stamped.
    void expectBothFromTheInternalAddress(const PackageServer& internal) const;
};

// This is the closing dialog of a failed download, as dialogTexts renders it.
const char* const kFailureForm = "form:Impossible de récupérer le fichier! Réessayer plus tard.";
// This is the notice shown when every direct host fails, with its CP1252 line break kept as
// "\r\n".
const char* const kAntivirus = "plain:impossible de récupérer le fichier!\r\nDésactiver votre antivirus.";

// The ASSERT returns before dialogs.back() can be reached on an empty list. kOldStamp unchanged
// means SETUP was not stamped.
void PackageTransfer::expectTheFailedDownloadEnd(const std::string& fileName) const {
    ASSERT_FALSE(view.dialogs.empty());
    EXPECT_EQ(dialogTexts().back(), kFailureForm);
    EXPECT_EQ(view.dialogs.back().mode, messagemode::kAttentionClosingByItself);
    EXPECT_EQ(log().back(), "Impossible de récupérer le fichier");
    EXPECT_TRUE(view.closed);
    EXPECT_FALSE(std::filesystem::exists(updateFile(fileName)));
    EXPECT_EQ(setupStamp(), kOldStamp);
}

// The order of the requests matters: A_ONE is fetched before B_TWO. Column 3 of each maj row must
// hold the text that was packed into the archive.
void PackageTransfer::expectBothFromTheInternalAddress(const PackageServer& internal) const {
    EXPECT_EQ(internal.requests(), (std::vector<std::string>{path("a_one.zip"), path("b_two.zip")}));
    EXPECT_TRUE(view.dialogs.empty());
    EXPECT_EQ(majNames(), (std::vector<std::string>{"A_ONE", "B_TWO"}));
    const auto rows = majRows();
    // The size is checked first, so that rows[1] is never read past the end.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3], "un");
    EXPECT_EQ(rows[1][3], "deux");
    EXPECT_NE(setupStamp(), kOldStamp);
}

} // namespace

// Only the public host serves the file, and direct connection is unchecked. The office host is
// running but must not be asked, and the blank-padded name must become the lower-case file
// "sql_test.zip".
TEST_F(PackageTransfer, NameWithBlanksIsTrimmedAndFetchedFromThePublicHost) {
    PackageServer office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    const std::string archive = packageArchive("insert into md (id) values (7)\r\n");
    publicHost.serve(path("sql_test.zip"), archive);
    view.setChecked(CheckBoxId::DirectConnection, false);
    // The maximum is well above the archive size, so the 1000000 expected at the end can only come
    // from the final fill, not from the bytes counted.
    view.setGaugeMaximum(GaugeId::AllFiles, 1000000); // more than arrives: only the end fills it
    // The announced size 1234 becomes context.runningTotal, since this is the only package.
    addPackage(" Sql_Test ", "Correctif", "2024.01.02 03:04:05", 1234);
    // The update folder does not exist yet, so the run itself must create it.
    ASSERT_FALSE(std::filesystem::exists(updateFolder()));
    captureSavedFiles("sql_test.zip");

    Button3Click(context);

    const std::string saved = updateFile("sql_test.zip");
    // The exact log sequence also shows that the padded name is logged trimmed, as "Sql_Test".
    EXPECT_EQ(log(), (std::vector<std::string>{"Tentative de connection à " + publicHost.hostAndPort(),
                                               "Transfert des fichiers...", "Transfert de Sql_Test",
                                               "Tentative de sauver sur " + saved, "Fichier sauvé"}));
    EXPECT_EQ(publicHost.requests(), std::vector<std::string>{path("sql_test.zip")});
    EXPECT_TRUE(office.requests().empty());
    EXPECT_TRUE(std::filesystem::is_directory(updateFolder()));
    // The bytes were saved whole when "Fichier sauvé" was logged. By the end of the run the file
    // has been removed.
    EXPECT_EQ(savedFiles, std::vector<std::string>{archive});
    EXPECT_FALSE(std::filesystem::exists(saved));

    EXPECT_EQ(etats(), std::vector<std::string>{fr("Installé")});
    EXPECT_EQ(model.tmem.row(0).pc, 100);
    EXPECT_EQ(sqlValue("select count(*) from md where id = 7"), "1");
    ASSERT_EQ(majRows().size(), 1u);
    // The date column comes back with a trailing blank, and the content column holds the SQL text
    // of the archive.
    EXPECT_EQ(majRows()[0], (std::vector<std::string>{"Sql_Test", "Correctif", "2024.01.02 03:04:05 ",
                                                      "insert into md (id) values (7)\r\n"}));
    EXPECT_NE(setupStamp(), kOldStamp);
    EXPECT_EQ(context.runningTotal, 1234);
    EXPECT_EQ(view.gaugeProgress(GaugeId::CurrentFile), view.gaugeMaximum(GaugeId::CurrentFile));
    EXPECT_EQ(view.gaugeProgress(GaugeId::AllFiles), 1000000);
    EXPECT_FALSE(view.closed);
    EXPECT_TRUE(view.dialogs.empty());
    // The database connection IB must be closed again once the run is over.
    EXPECT_FALSE(model.IB.isOpen());
}

// B_TWO is not served, so the public host answers 404 for it. A_ONE is already installed, and
// C_THREE must never be asked for.
TEST_F(PackageTransfer, PackageMissingOnThePublicHostEndsTheRun) {
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(path("a_one.zip"), packageArchive("un"));
    publicHost.serve(path("c_three.zip"), packageArchive("trois"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE");
    addPackage("B_TWO");
    addPackage("C_THREE");

    Button3Click(context);

    // Two dialogs are expected: a plain one whose details carry the HTTP status, then the
    // self-closing failure form checked by expectTheFailedDownloadEnd.
    ASSERT_EQ(view.dialogs.size(), 2u);
    EXPECT_EQ(view.dialogs[0].kind, "plain");
    EXPECT_EQ(utf8FromCp1252(view.dialogs[0].text),
              "Le fichier b_two.zip n'a pas pu être téléchargé ou enregistré.");
    EXPECT_NE(view.dialogs[0].details.find("404"), std::string::npos) << view.dialogs[0].details;
    expectTheFailedDownloadEnd("b_two.zip");

    EXPECT_EQ(majNames(), std::vector<std::string>{"A_ONE"});
    // The states read Transmis for A_ONE, "Transfer." for B_TWO, which was in progress when it
    // failed, and blank for C_THREE, which was never reached.
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transmis", "Transfer.", ""}));
    EXPECT_EQ(publicHost.requests(), (std::vector<std::string>{path("a_one.zip"), path("b_two.zip")}));
}

// A folder stands where a_one.zip must be written, so the download succeeds but the save fails.
// The file inside the folder checks that the folder is left untouched.
TEST_F(PackageTransfer, PackageFileThatCannotBeWrittenEndsTheRun) {
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(path("a_one.zip"), packageArchive("un"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    std::filesystem::create_directories(updateFile("a_one.zip")); // a folder where the file goes
    test::writeBytes(updateFile("a_one.zip") + "/inside", "kept");
    addPackage("A_ONE");
    addPackage("B_TWO");

    Button3Click(context);

    ASSERT_EQ(view.dialogs.size(), 2u);
    EXPECT_EQ(view.dialogs[0].kind, "plain");
    EXPECT_EQ(utf8FromCp1252(view.dialogs[0].text), "Le paquet A_ONE n'a pas pu être installé.");
    // The details name the path that could not be written.
    EXPECT_NE(view.dialogs[0].details.find(updateFile("a_one.zip")), std::string::npos)
        << view.dialogs[0].details;
    // The file arrived: the clinic is told it could not be saved, and where.
    const std::string notSaved = "Impossible d'enregistrer le fichier " + updateFile("a_one.zip") +
                                 " ! Vérifier l'espace libre sur le disque, puis réessayer plus tard.";
    EXPECT_EQ(dialogTexts()[1], "form:" + notSaved);
    EXPECT_EQ(view.dialogs[1].mode, messagemode::kAttentionClosingByItself);
    EXPECT_EQ(log().back(), notSaved);
    // This is a save failure, not a download failure: neither the download failure line nor the
    // saved line may appear.
    EXPECT_FALSE(logHas("Impossible de récupérer le fichier"));
    EXPECT_FALSE(logHas("Fichier sauvé"));
    EXPECT_TRUE(view.closed);
    // Only A_ONE was being transferred. B_TWO keeps a blank state because the run ended before it.
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transfer.", ""}));
    EXPECT_TRUE(majRows().empty());
    EXPECT_EQ(publicHost.requests(), std::vector<std::string>{path("a_one.zip")});
    EXPECT_EQ(setupStamp(), kOldStamp);
    EXPECT_EQ(test::readBytes(updateFolder() + "/a_one.zip/inside"), "kept");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(updateFolder()))
        left.push_back(entry.path().filename().string());
    // Only the blocking folder may remain in the update folder.
    EXPECT_EQ(left, std::vector<std::string>{"a_one.zip"}) << "no temporary is left beside it";
}

// The office port refuses connections and direct connection keeps the fixture's setting. Each
// package must be tried at the office first and then fetched from the internal address.
TEST_F(PackageTransfer, OfficeServerDownEachPackageComesFromTheInternalAddress) {
    RefusedPort office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    PackageServer internal(test::kInternalAddress);
    context.hosts.internalAddress = internal.hostAndPort();
    internal.serve(path("a_one.zip"), packageArchive("un"));
    internal.serve(path("b_two.zip"), packageArchive("deux"));
    addPackage("A_ONE");
    addPackage("B_TWO");

    Button3Click(context);

    const auto lines = log();
    const std::vector<std::string> expectedOrder = {
        "Transfert de A_ONE", "impossible de recupérer de " + office.hostAndPort(), "Fichier sauvé",
        "Transfert de B_TWO", "impossible de recupérer de " + office.hostAndPort(), "Fichier sauvé"};
    // Keeping only the lines that belong to expectedOrder checks their relative order, whatever
    // other lines the run logs between them.
    std::vector<std::string> seen;
    for (const auto& line : lines)
        if (std::find(expectedOrder.begin(), expectedOrder.end(), line) != expectedOrder.end())
            seen.push_back(line);
    EXPECT_EQ(seen, expectedOrder);
    // The internal address never failed, so no failure line may name it.
    EXPECT_EQ(logCount("impossible de recupérer de " + internal.hostAndPort()), 0);
    expectBothFromTheInternalAddress(internal);
}

// The office serves only b_two.zip, so A_ONE gets a 404 there and is taken from the internal
// address. The office must still be asked first for B_TWO, and this time it succeeds.
TEST_F(PackageTransfer, OfficeServerIsTriedFirstAgainForTheNextPackage) {
    PackageServer office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    PackageServer internal(test::kInternalAddress);
    context.hosts.internalAddress = internal.hostAndPort();
    internal.serve(path("a_one.zip"), packageArchive("un"));
    office.serve(path("b_two.zip"), packageArchive("deux"));
    addPackage("A_ONE");
    addPackage("B_TWO");

    Button3Click(context);

    EXPECT_EQ(office.requests(), (std::vector<std::string>{path("a_one.zip"), path("b_two.zip")}));
    EXPECT_EQ(internal.requests(), std::vector<std::string>{path("a_one.zip")});
    // Only A_ONE failed at the office, so a single failure line names it.
    EXPECT_EQ(logCount("impossible de recupérer de " + office.hostAndPort()), 1);
    const auto rows = majRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3], "un");
    EXPECT_EQ(rows[1][3], "deux");
}

// The office refuses connections and the internal address serves nothing, which gives 404. The
// public host must not be asked, because the run stays on the direct hosts.
TEST_F(PackageTransfer, BothDirectHostsFailingEndTheRunLikeAFailedDownload) {
    RefusedPort office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    PackageServer internal(test::kInternalAddress);
    context.hosts.internalAddress = internal.hostAndPort();
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(path("a_one.zip"), packageArchive("un")); // never asked: the direct path only
    addPackage("A_ONE");
    addPackage("B_TWO");

    Button3Click(context);

    // Three dialogs are expected: the antivirus notice, the plain notice with details from the
    // last direct host's 404, and the closing form.
    const auto texts = dialogTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], kAntivirus);
    EXPECT_EQ(view.dialogs[1].kind, "plain");
    EXPECT_EQ(utf8FromCp1252(view.dialogs[1].text),
              "Le fichier a_one.zip n'a pas pu être téléchargé ou enregistré.");
    EXPECT_NE(view.dialogs[1].details.find("404"), std::string::npos) << view.dialogs[1].details;
    expectTheFailedDownloadEnd("a_one.zip");
    EXPECT_EQ(log(), (std::vector<std::string>{"Tentative de connection à " + publicHost.hostAndPort(),
                                               "Transfert des fichiers...", "Transfert de A_ONE",
                                               "impossible de recupérer de " + office.hostAndPort(),
                                               "impossible de recupérer de " + internal.hostAndPort(),
                                               "Impossible de récupérer le fichier"}));
    // The public host received no request, although it serves a_one.zip.
    EXPECT_TRUE(publicHost.requests().empty());
    EXPECT_TRUE(majRows().empty());
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transfer.", ""}));
}

namespace {
// A host that takes the connection and then sends nothing, or stops after the headers and part of
// the body, until long after the client's limits; the server lets go of it when it stops.
test::LoopbackReply stalledPackage(bool afterTheHeaders) {
    test::LoopbackReply reply = test::LoopbackReply::text(packageArchive(test::noiseBytes(50000, 7)));
    // Each reply gets its own gate, so the two stalled packages do not share one.
    reply.gate = std::make_shared<test::LoopbackGate>();
    reply.holdHeaders = !afterTheHeaders;
    reply.holdAfter = 20000;
    reply.holdAtMost = std::chrono::seconds(60);
    return reply;
}
} // namespace

// a_one.zip stalls before its headers and b_two.zip stalls after part of its body. Both must count
// as office failures, and the internal address serves both packages.
TEST_F(PackageTransfer, AStalledOfficeServerPassesToTheInternalAddress) {
    test::LoopbackHttpServer office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    office.serve(path("a_one.zip"), stalledPackage(false));
    office.serve(path("b_two.zip"), stalledPackage(true));
    PackageServer internal(test::kInternalAddress);
    context.hosts.internalAddress = internal.hostAndPort();
    internal.serve(path("a_one.zip"), packageArchive("un"));
    internal.serve(path("b_two.zip"), packageArchive("deux"));
    addPackage("A_ONE");
    addPackage("B_TWO");

    Button3Click(context);

    // The office is asked exactly once per package, with no retry on the same host.
    EXPECT_EQ(office.requestCount(), 2u);
    EXPECT_EQ(logCount("impossible de recupérer de " + office.hostAndPort()), 2);
    expectBothFromTheInternalAddress(internal);
    EXPECT_FALSE(view.closed);
}

// The public host stalls inside the body. Since the public host is the only host here, the run
// ends like a failed download.
TEST_F(PackageTransfer, APublicHostStalledInTheBodyEndsTheRunLikeAFailedDownload) {
    test::LoopbackHttpServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(path("a_one.zip"), stalledPackage(true));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE");
    addPackage("B_TWO");

    Button3Click(context);

    const auto texts = dialogTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "plain:Le fichier a_one.zip n'a pas pu être téléchargé ou enregistré.");
    EXPECT_EQ(utf8FromCp1252(view.dialogs[0].details), "Connexion abandonnée : le serveur ne répond plus.");
    expectTheFailedDownloadEnd("a_one.zip");
    // A single request shows that the stalled download is not retried on the same host.
    EXPECT_EQ(publicHost.requestCount(), 1u);
    EXPECT_TRUE(majRows().empty());
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transfer.", ""}));
}

// The package file is written while it arrives; whatever ends its download, the file that stood
// under its name stays whole and nothing is left beside it.
class PackageTransferFailing : public PackageTransfer {
protected:
    // The archive wraps 300000 noise bytes, so a cut at half of it leaves a large partial body.
    // Each test gets its own copy of this member.
    const std::string archive = packageArchive(test::noiseBytes(300000, 5));

    // Runs the transfer of A_ONE, served by the public host with `reply`, over an earlier a_one.zip.
    void expectThePreviousFileKept(const test::LoopbackReply& reply, const std::string& details) {
        // A different earlier file stands under the package name, so the test can check that it is
        // still whole after the failure.
        const std::string previous = "the package file of an earlier run";
        std::filesystem::create_directories(updateFolder());
        test::writeBytes(updateFile("a_one.zip"), previous);
        test::LoopbackHttpServer publicHost(test::kPublicAddress);
        context.hosts.publicWebHost = publicHost.hostAndPort();
        publicHost.serve(path("a_one.zip"), reply);
        view.setChecked(CheckBoxId::DirectConnection, false);
        addPackage("A_ONE");

        Button3Click(context);

        const auto texts = dialogTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "plain:Le fichier a_one.zip n'a pas pu être téléchargé ou enregistré.");
        // `details` only needs to occur somewhere in the dialog details.
        EXPECT_NE(utf8FromCp1252(view.dialogs[0].details).find(details), std::string::npos)
            << view.dialogs[0].details;
        EXPECT_EQ(texts[1], kFailureForm);
        EXPECT_EQ(log().back(), "Impossible de récupérer le fichier");
        // The failure comes before the save step, which is why its log line is absent.
        EXPECT_FALSE(logHas("Tentative de sauver sur " + updateFile("a_one.zip")));
        EXPECT_EQ(publicHost.requestCount(), 1u);
        EXPECT_TRUE(majRows().empty());
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(updateFolder()))
            left.push_back(entry.path().filename().string());
        // The folder must hold only the earlier file, with no temporary beside it.
        EXPECT_EQ(left, std::vector<std::string>{"a_one.zip"}) << "no temporary is left beside it";
        EXPECT_EQ(test::readBytes(updateFile("a_one.zip")), previous);
    }
};

TEST_F(PackageTransferFailing, AConnectionCutInTheBodyLeavesThePreviousFileWholeAndNoTemporary) {
    test::LoopbackReply cut = test::LoopbackReply::text(archive);
    // The connection closes after half of the archive, for example 150000-odd bytes into the body.
    cut.cutAfter = archive.size() / 2;
    expectThePreviousFileKept(cut, "transfer closed with");
}

TEST_F(PackageTransferFailing, AFileThatIsNotTheSignedOneLeavesThePreviousFileWholeAndNoTemporary) {
    // The manifest gives the right name and the exact size but the SHA-256 of "autre". Only the
    // digest check can therefore reject the download.
    context.signedPackages =
        std::vector<signedreply::ManifestEntry>{{"A_ONE", archive.size(), platform::crypto::sha256("autre")}};
    expectThePreviousFileKept(test::LoopbackReply::text(archive),
                              "ne correspond pas à son empreinte SHA-256 signée");
}

// The second host's reply starts the file again: nothing the first one sent before it failed stays,
// however much longer it was.
TEST_F(PackageTransfer, AHostThatFailsInTheBodyGivesWayToTheNextWhoseBytesAloneAreSaved) {
    // The office sends 300000 of 400000 noise bytes and then closes. The internal address then
    // serves a short archive, whose bytes must be all that is saved.
    test::LoopbackHttpServer office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    test::LoopbackReply cut = test::LoopbackReply::text(test::noiseBytes(400000, 9));
    cut.cutAfter = 300000;
    office.serve(path("a_one.zip"), cut);
    PackageServer internal(test::kInternalAddress);
    context.hosts.internalAddress = internal.hostAndPort();
    const std::string archive = packageArchive("un");
    internal.serve(path("a_one.zip"), archive);
    addPackage("A_ONE");
    captureSavedFiles("a_one.zip");

    Button3Click(context);

    EXPECT_EQ(office.requestCount(), 1u);
    EXPECT_EQ(logCount("impossible de recupérer de " + office.hostAndPort()), 1);
    // The saved bytes equal the internal archive, so none of the 300000 bytes from the office
    // remain in the file.
    EXPECT_EQ(savedFiles, std::vector<std::string>{archive});
    ASSERT_EQ(majRows().size(), 1u);
    EXPECT_EQ(majRows()[0][3], "un");
    EXPECT_TRUE(view.dialogs.empty());
    // The folder is empty because the installed file is removed and no temporary remains.
    EXPECT_TRUE(std::filesystem::is_empty(updateFolder())) << "no temporary is left";
}

// A disk that fills while the package arrives is no fault of the host: the next host is not tried,
// and the run ends as when the file cannot be saved, the previous package file whole.
TEST_F(PackageTransfer, ADiskThatFillsDuringTheDownloadEndsTheRunAsAFailedSaveWithoutTheNextHost) {
    // The folder must exist before it can be mounted over.
    std::filesystem::create_directories(updateFolder());
    if (!test::SmallDisk::available())
        GTEST_SKIP() << "needs root to mount a small disk as the update folder";
    test::SmallDisk disk(updateFolder());
    // A 256 KiB earlier file takes part of the small disk, and the test checks below that it
    // survives.
    const std::string previous = test::noiseBytes(256 << 10, 4);
    test::writeBytes(updateFile("a_one.zip"), previous);
    // The archive holds SmallDisk::kSize noise bytes, which cannot fit on that disk together with
    // the earlier file.
    const std::string archive = packageArchive(test::noiseBytes(test::SmallDisk::kSize, 8));
    PackageServer office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    office.serve(path("a_one.zip"), archive);
    PackageServer internal(test::kInternalAddress);
    context.hosts.internalAddress = internal.hostAndPort();
    internal.serve(path("a_one.zip"), archive);
    addPackage("A_ONE");
    addPackage("B_TWO");

    Button3Click(context);

    const std::string notSaved = "Impossible d'enregistrer le fichier " + updateFile("a_one.zip") +
                                 " ! Vérifier l'espace libre sur le disque, puis réessayer plus tard.";
    const auto texts = dialogTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "plain:Le paquet A_ONE n'a pas pu être installé.");
    EXPECT_NE(view.dialogs[0].details.find("No space left on device"), std::string::npos)
        << view.dialogs[0].details;
    EXPECT_EQ(texts[1], "form:" + notSaved);
    const std::vector<std::string> lines = log();
    ASSERT_GE(lines.size(), 4u);
    // The last four log lines are the transfer line, the save attempt, the device error exactly as
    // the dialog details state it, and the save-failure notice.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 4, lines.end()),
        (std::vector<std::string>{"Transfert de A_ONE", "Tentative de sauver sur " + updateFile("a_one.zip"),
                                  utf8FromCp1252(view.dialogs[0].details), notSaved}));
    EXPECT_EQ(office.requests(), std::vector<std::string>{path("a_one.zip")});
    // The internal address was never asked: a full disk does not pass the package to the next
    // host.
    EXPECT_TRUE(internal.requests().empty());
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transfer.", ""}));
    EXPECT_TRUE(majRows().empty());
    EXPECT_EQ(setupStamp(), kOldStamp);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(updateFolder()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a_one.zip"}) << "no temporary is left beside it";
    // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print 256 KiB of bytes.
    EXPECT_TRUE(test::readBytes(updateFile("a_one.zip")) == previous);
}

// The earlier file is three times as long as the new archive and is filled with 'x'. The saved
// bytes must equal the archive, with no old tail past its end.
TEST_F(PackageTransfer, ExistingPackageFileIsReplaced) {
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    const std::string archive = packageArchive("nouveau");
    publicHost.serve(path("pkg.zip"), archive);
    view.setChecked(CheckBoxId::DirectConnection, false);
    std::filesystem::create_directory(updateFolder());
    test::writeBytes(updateFile("pkg.zip"), std::string(archive.size() * 3, 'x'));
    addPackage("PKG");
    captureSavedFiles("pkg.zip");

    Button3Click(context);

    EXPECT_EQ(savedFiles, std::vector<std::string>{archive});
    ASSERT_EQ(majRows().size(), 1u);
    EXPECT_EQ(majRows()[0][3], "nouveau");
}

// The announced sizes are 100, 70000 and null. Each "Transfert de" line sees the sum of the sizes
// announced before it: 0, then 100, then 70100. The null size adds nothing, and the 99 left from
// before is reset to 0.
TEST_F(PackageTransfer, RunningTotalAddsTheAnnouncedSizes) {
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(path("a_one.zip"), packageArchive(test::noiseBytes(5000, 3)));
    publicHost.serve(path("b_two.zip"), packageArchive("deux"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE", "un", "2024.01.02 03:04:05", 100);     // smaller than the file
    addPackage("B_TWO", "deux", "2024.01.02 03:04:05", 70000); // larger than the file
    addPackage("C_NULL", "trois", "2024.01.02 03:04:05", std::nullopt);
    publicHost.serve(path("c_null.zip"), packageArchive("trois"));
    context.runningTotal = 99; // from an earlier run: the procedure starts from 0

    std::vector<std::int32_t> totalsAtEachTransfer;
    view.onLog = [&](const std::string& line) {
        // rfind at position 0 is a prefix test.
        if (line.rfind("Transfert de ", 0) == 0)
            totalsAtEachTransfer.push_back(context.runningTotal);
    };
    Button3Click(context);

    EXPECT_EQ(totalsAtEachTransfer, (std::vector<std::int32_t>{0, 100, 70100}));
    EXPECT_EQ(context.runningTotal, 70100);
}

// Names containing "..", "/", "\\" or only blanks are passed over and logged. The all-blank name
// is logged as "". Only GOOD is fetched.
TEST_F(PackageTransfer, NamesThatAreNoPlainFileNamesArePassedOver) {
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(path("good.zip"), packageArchive("bon"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("../EVIL");
    addPackage("  ");
    addPackage("C:\\TEMP\\X");
    addPackage("GOOD");
    addPackage("SUB/DIR");

    Button3Click(context);

    EXPECT_TRUE(logHas("Paquet ignoré, nom de fichier invalide : \"../EVIL\""));
    EXPECT_TRUE(logHas("Paquet ignoré, nom de fichier invalide : \"\""));
    EXPECT_TRUE(logHas("Paquet ignoré, nom de fichier invalide : \"C:\\TEMP\\X\""));
    EXPECT_TRUE(logHas("Paquet ignoré, nom de fichier invalide : \"SUB/DIR\""));
    EXPECT_EQ(publicHost.requests(), std::vector<std::string>{path("good.zip")});
    EXPECT_EQ(majNames(), std::vector<std::string>{"GOOD"});
    // Only GOOD, the fourth row, is Transmis. The names passed over keep a blank state.
    EXPECT_EQ(etats(), (std::vector<std::string>{"", "", "", "Transmis", ""}));
    EXPECT_TRUE(std::filesystem::is_empty(updateFolder()));
    // Nothing was written under the program folder from the "../EVIL" name.
    EXPECT_FALSE(std::filesystem::exists(programFolder.path() + "/evil.zip"));
    EXPECT_NE(setupStamp(), kOldStamp);
}

// Names with a blank or "#" are asked for percent-encoded: "SP ACE" once failed on every run and
// held back the packages after it, "H#F" fetched "/kliso/update/h".
TEST_F(PackageTransfer, NamesWithBlanksOrHashesAreFetchedEncodedAndTheNextPackagesFollow) {
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    // The server also serves "h", so that a '#' left unencoded would fetch that file, and the
    // check on the raw targets would then show it.
    publicHost.serve(path("h"), packageArchive("h seul"));
    publicHost.serve(path("h#f.zip"), packageArchive("h#f"));
    publicHost.serve(path("sp ace.zip"), packageArchive("espace"));
    publicHost.serve(path("zz.zip"), packageArchive("dernier"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("H#F");
    addPackage("Q?X");
    addPackage("SP ACE");
    addPackage("ZZ");

    Button3Click(context);

    // The raw targets show '#' sent as %23 and the blank sent as %20. Q?X is absent because it is
    // refused as a file name.
    EXPECT_EQ(publicHost.targets(),
              (std::vector<std::string>{path("h%23f.zip"), path("sp%20ace.zip"), path("zz.zip")}));
    EXPECT_TRUE(logHas("Paquet ignoré, nom de fichier invalide : \"Q?X\""));
    const auto rows = majRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "H#F");
    EXPECT_EQ(rows[0][3], "h#f");
    EXPECT_EQ(rows[1][0], "SP ACE");
    EXPECT_EQ(rows[1][3], "espace");
    EXPECT_EQ(rows[2][0], "ZZ");
    // Q?X keeps a blank state while the packages after it are all Transmis.
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transmis", "", "Transmis", "Transmis"}));
    EXPECT_TRUE(view.dialogs.empty());
    EXPECT_FALSE(view.closed);
    EXPECT_NE(setupStamp(), kOldStamp);
}

// UPDATEDIAG runs the diag migration in the middle of the loop, and Z_LAST must still be
// transferred after it.
TEST_F(PackageTransfer, LoopGoesOnAfterTheDiagMigrationAndPassesOverItsRow) {
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    for (const char* file : {"a_one.zip", "updatediag.zip", "z_last.zip"})
        publicHost.serve(path(file), packageArchive(file));
    view.setChecked(CheckBoxId::DirectConnection, false);
    sql("insert into diag (diag, code) values ('Grippe', 'A01')");
    addPackage("A_ONE");
    addPackage("UPDATEDIAG");
    addPackage("Z_LAST");

    Button3Click(context);

    EXPECT_EQ(majNames(), (std::vector<std::string>{"A_ONE", "UPDATEDIAG", "Z_LAST"}));
    // The migration appends a fourth progress row with a blank name. The loop must not treat that
    // row as a package.
    ASSERT_EQ(model.tmem.rowCount(), 4u); // the migration's progress row, appended
    EXPECT_EQ(Trimmed(model.tmem.row(3).NOM), "");
    EXPECT_NE(model.tmem.row(3).etat, "Transfer.");
    EXPECT_EQ(model.tmem.row(2).etat, "Transmis");
    EXPECT_EQ(publicHost.requests().size(), 3u);
    EXPECT_EQ(logCount("Transfert de Z_LAST"), 1);
    // The prefix "Paquet ignor" matches the line whatever encoding the accented letter has.
    for (const auto& line : log())
        EXPECT_EQ(line.find("Paquet ignor"), std::string::npos) << line;
    // The diag row inserted before the run must have an id once the migration has run.
    EXPECT_NE(sqlValue("select id from diag"), "<null>");
    EXPECT_NE(setupStamp(), kOldStamp);
}

TEST_F(PackageTransfer, SelfUpdatePackageEndsTheProcedureAtOnce) {
    // A program of this workstation, as a new updater must be: this test's own file.
    const std::string newUpdater = test::readBytes("/proc/self/exe");
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    for (const char* file : {"a_one.zip", "sql_after.zip"})
        publicHost.serve(path(file), packageArchive(file));
    publicHost.serve(path("maj_kliso.zip"), packageArchive(newUpdater));
    view.setChecked(CheckBoxId::DirectConnection, false);
    // A COPIE row exists before the run, and it shows up in majNames below alongside the recorded
    // packages.
    sql("insert into maj (nom, dates, fichier) values ('COPIE', '2024.01.01 00:00:00', '#!/bin/sh\nexit "
        "0\n')");
    addPackage("A_ONE");
    addPackage("MAJ_KLISO");
    addPackage("SQL_AFTER");

    Button3Click(context);

    EXPECT_TRUE(view.closed);
    EXPECT_EQ(majNames(), (std::vector<std::string>{"A_ONE", "COPIE", "MAJ_KLISO"}));
    EXPECT_EQ(etats(), (std::vector<std::string>{"Transmis", "Transmis", ""}));
    // SQL_AFTER is never requested: the run ends with MAJ_KLISO, which leaves SETUP unstamped.
    EXPECT_EQ(publicHost.requests(), (std::vector<std::string>{path("a_one.zip"), path("maj_kliso.zip")}));
    EXPECT_EQ(setupStamp(), kOldStamp);
    // The new updater is written byte for byte as Maj_kliso.new in the program folder.
    EXPECT_EQ(test::readBytes(programFolder.file("Maj_kliso.new")), newUpdater);
}

namespace {

// `content` builds the MAJ_KLISO body from the bytes of the test's own program, and `name` labels
// the test instance.
struct RefusedUpdaterCase {
    const char* name;
    std::function<std::string(const std::string& program)> content;
    const char* logged; // the reason, after "Remplacement du programme de mise à jour impossible : "
};

// gtest prints only the case name, not the std::function, when an instance fails.
void PrintTo(const RefusedUpdaterCase& c, std::ostream* os) {
    *os << c.name;
}

class SelfUpdateRefused : public PackageTransfer, public ::testing::WithParamInterface<RefusedUpdaterCase> {};

} // namespace

// A MAJ_KLISO that is no updater of this workstation would replace the updater with a file that
// does not start, after which no update reaches the clinic. It is refused before it is recorded,
// with a notice that closes by itself, and the run goes on with the running updater.
TEST_P(SelfUpdateRefused, IsNeitherRecordedNorInstalledAndTheRunGoesOn) {
    const RefusedUpdaterCase& c = GetParam();
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    // Each case's content is derived from the test binary and then packed as the MAJ_KLISO
    // archive.
    publicHost.serve(path("maj_kliso.zip"), packageArchive(c.content(test::readBytes("/proc/self/exe"))));
    publicHost.serve(path("sql_after.zip"), packageArchive("insert into md (id, actif) values (9, 1)"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    sql("insert into maj (nom, dates, fichier) values ('COPIE', '2024.01.01 00:00:00', '#!/bin/sh\nexit "
        "0\n')");
    addPackage("MAJ_KLISO");
    addPackage("SQL_AFTER");

    Button3Click(context);

    // Only COPIE, which was there before, and SQL_AFTER may be recorded.
    EXPECT_EQ(majNames(), (std::vector<std::string>{"COPIE", "SQL_AFTER"})) << "MAJ_KLISO was recorded";
    EXPECT_FALSE(std::filesystem::exists(programFolder.file("Maj_kliso.new")));
    EXPECT_FALSE(std::filesystem::exists(programFolder.file("copie.exe")));
    // actif = 1 for id 9 shows that SQL_AFTER ran after the refusal.
    EXPECT_EQ(sqlValue("select actif from md where id = 9"), "1") << "the run did not go on";
    EXPECT_NE(setupStamp(), kOldStamp);
    EXPECT_FALSE(view.closed);
    ASSERT_EQ(view.dialogs.size(), 1u);
    // Mode -80 is the notice that closes by itself.
    EXPECT_EQ(view.dialogs[0].mode, -80) << "closes by itself: nobody may be there";
    EXPECT_EQ(utf8FromCp1252(view.dialogs[0].text),
              "Le programme de mise à jour n'a pas pu être remplacé : la nouvelle version n'est pas un "
              "programme de ce poste.\r\nLa mise à jour continue avec la version actuelle.");
    const std::string expected =
        std::string("Remplacement du programme de mise à jour impossible : ") + c.logged;
    const std::vector<std::string> log = view.logUtf8();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        // A prefix match allows the logged reason to carry more words after it.
        return line.starts_with(expected);
    })) << expected;
}

INSTANTIATE_TEST_SUITE_P(
    PackageTransfer, SelfUpdateRefused,
    ::testing::Values(RefusedUpdaterCase{"TwentyThreeBytesOfText",
                                         [](const std::string&) { return "Mise a jour du 12 mai\r\n"; },
                                         "la nouvelle version n'a que 23 octets"},
                      RefusedUpdaterCase{"Empty", [](const std::string&) { return ""; },
                                         "la nouvelle version n'a que 0 octets"},
                      RefusedUpdaterCase{
                          "CutShort",
                          [](const std::string& program) { return program.substr(0, program.size() - 4096); },
                          "la nouvelle version est refusée : le programme est incomplet"},
                      RefusedUpdaterCase{"AWindowsProgram",
                                         [](const std::string& program) { return "MZ" + program.substr(2); },
                                         "la nouvelle version est refusée : ce n'est pas un programme"}),
    [](const ::testing::TestParamInfo<RefusedUpdaterCase>& info) { return std::string(info.param.name); });

// A run ended at once ("Abandonner" while a package arrived) or a crash leaves the temporary of the
// package file behind; the next transfer removes such leftovers once it holds the installation lock,
// and nothing else of the update folder.
TEST_F(PackageTransfer, TemporariesThatEarlierRunsLeftAreRemovedAtTheStart) {
    std::filesystem::create_directories(updateFolder());
    // The names to remove take the form "." + file name + "." + six letters or digits. The names
    // to keep differ from it by the suffix length, by no leading dot, or by no extension.
    const std::vector<std::string> stale = {".halvio.zip.Ab3dE9", ".halvio.exe.q0W9zz", ".sql_x.zip.000000"};
    const std::vector<std::string> kept = {"halvio.exe",      "notes.txt",   ".hidden",
                                           ".halvio.zip.abc", ".a.b.c-d-e!", "x.zip.Ab3dE9"};
    for (const std::string& name : stale)
        test::writeBytes(updateFile(name), "cut");
    for (const std::string& name : kept)
        test::writeBytes(updateFile(name), "kept");
    // A folder has the shape of a temporary's name but must be kept, since only files are
    // leftovers.
    std::filesystem::create_directories(updateFile(".folder.zip.AAAAAA"));
    PackageServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(path("a_one.zip"), packageArchive("un"));
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE");

    Button3Click(context);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(updateFolder()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    expected.push_back(".folder.zip.AAAAAA");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    std::vector<std::string> logged;
    for (const std::string& line : view.logUtf8())
        if (line.starts_with("Fichier temporaire d'une mise à jour interrompue supprimé : "))
            logged.push_back(line.substr(line.rfind(' ') + 1));
    std::sort(logged.begin(), logged.end());
    std::vector<std::string> removed = stale;
    std::sort(removed.begin(), removed.end());
    // Each stale file is logged once, and no kept name is logged.
    EXPECT_EQ(logged, removed);
    EXPECT_EQ(majNames(), std::vector<std::string>{"A_ONE"});
}
