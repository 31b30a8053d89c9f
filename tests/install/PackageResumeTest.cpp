// A package download cut in the middle, continued by the next host of the run or by the next run,
// against real loopback hosts that answer range requests (or do not), cut their bodies at chosen
// bytes of the file and change the file between runs; the clinic database and the update folder are
// real. Each test checks the ranges the hosts were asked for and what they sent.
#include "ByteRange.h"
#include "ConnectionSecrets.h"
#include "Crypto.h"
#include "DownloadResume.h"
#include "Fonction.h"
#include "InstallFixture.h"
#include "LoopbackHttpServer.h"
#include "PackageTransfer.h"
#include "TransferProgress.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

using namespace halvio;
using test::packageArchive;

namespace {

constexpr const char* kPath = "/kliso/update/a_one.zip";
constexpr const char* kDates = "2024.01.02 03:04:05";
constexpr const char* kPartial = "a_one.zip.20240102030405.partiel";
constexpr const char* kRecord = "a_one.zip.20240102030405.reprise";

// One request as a host saw it, and what it sent back.
struct Asked {
    std::string range;   // the Range header, "" when absent
    std::string ifRange; // the If-Range header, "" when absent
    int status = 0;
    std::size_t sent = 0; // body bytes sent before the end or the cut
    bool operator==(const Asked&) const = default;
};

void PrintTo(const Asked& asked, std::ostream* out) {
    *out << "{" << asked.range << " / " << asked.ifRange << " -> " << asked.status << ", " << asked.sent
         << "}";
}

// A host of the update service serving one package file at kPath. With ranges it answers range
// requests as the reference service does (206 while If-Range is the file's tag, 416 past the end);
// without, it sends the whole file to every request, as a server that knows no ranges. It sends the
// file's tag as ETag unless told not to. The reply whose body runs over the next of the chosen cuts
// (offsets in the file) closes the connection there, each cut used once; a hold stops the body at an
// offset until the test opens the gate.
class PackageHost {
public:
    // On a free port of `address`.
    explicit PackageHost(const char* address) : m_server(address) {
        m_server.handle(kPath, [this](const test::RecordedRequest& request) { return reply(request); });
    }

    std::string hostAndPort() const { return m_server.hostAndPort(); }

    void serve(std::string file, std::string tag, bool ranges = true) {
        std::lock_guard lock(m_mutex);
        m_file = std::move(file);
        m_tag = std::move(tag);
        m_ranges = ranges;
    }
    void cutAt(std::vector<std::size_t> offsets) {
        std::lock_guard lock(m_mutex);
        m_cuts = std::move(offsets);
    }
    void holdAt(std::size_t offset, std::shared_ptr<test::LoopbackGate> gate) {
        std::lock_guard lock(m_mutex);
        m_holdAt = offset;
        m_gate = std::move(gate);
    }
    std::vector<Asked> asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    test::LoopbackReply reply(const test::RecordedRequest& request) {
        std::lock_guard lock(m_mutex);
        const auto header = [&](const char* name) {
            return request.hasHeader(name) ? std::optional<std::string>(request.header(name)) : std::nullopt;
        };
        const RangeAnswer answer =
            m_ranges ? answerRange(header("Range"), header("If-Range"), m_tag, "", m_file.size())
                     : RangeAnswer{200, 0, m_file.size()};
        test::LoopbackReply reply =
            test::LoopbackReply::text(m_file.substr(answer.offset, answer.length), answer.status);
        reply.contentType = "application/zip";
        if (!m_tag.empty())
            reply.headers.emplace_back("ETag", m_tag);
        if (m_ranges)
            reply.headers.emplace_back("Accept-Ranges", "bytes");
        if (answer.status == 206)
            reply.headers.emplace_back(
                "Content-Range",
                contentRangeText({answer.offset, answer.offset + answer.length - 1, m_file.size()}));
        if (answer.status == 416)
            reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(m_file.size()));
        std::size_t sent = answer.length;
        if (!m_cuts.empty() && m_cuts.front() > answer.offset &&
            m_cuts.front() < answer.offset + answer.length) {
            reply.cutAfter = m_cuts.front() - answer.offset;
            sent = reply.cutAfter;
            m_cuts.erase(m_cuts.begin());
        }
        if (m_gate && m_holdAt > answer.offset && m_holdAt < answer.offset + answer.length) {
            reply.gate = m_gate;
            reply.holdAfter = m_holdAt - answer.offset;
            reply.holdAtMost = std::chrono::seconds(30);
            sent = reply.holdAfter;
            m_gate.reset();
        }
        m_asked.push_back(
            {header("Range").value_or(""), header("If-Range").value_or(""), answer.status, sent});
        return reply;
    }

    test::LoopbackHttpServer m_server;
    mutable std::mutex m_mutex;
    std::string m_file;
    std::string m_tag;
    bool m_ranges = true;
    std::vector<std::size_t> m_cuts;
    std::size_t m_holdAt = 0;
    std::shared_ptr<test::LoopbackGate> m_gate;
    std::vector<Asked> m_asked;
};

// A later run of the updater in the same program folder, over the same clinic database and the same
// service hosts as the earlier one: a run harness of its own, started as the window starts one.
struct LaterRun : test::RunHarness {
    LaterRun(const test::TestDatabase& clinic, const RunContext& earlier) {
        context.programFolder = earlier.programFolder;
        context.programFile = earlier.programFolder + "maj_kliso.exe";
        context.hosts = earlier.hosts;
        clinic.configure(model.IB);
        model.IB.open();
        model.tmem.open();
        uz.setPassword(secrets::kPackagePassword);
        http.setEvents(transferProgressEvents(context));
    }
    ~LaterRun() {
        if (model.IBTransaction1.isActive())
            model.IBTransaction1.rollback();
        model.IB.close();
    }
    void addPackage(const std::string& nom) {
        model.tmem.append();
        model.tmem.setNom(nom);
        model.tmem.setDescription("Description");
        model.tmem.setDates(kDates);
        model.tmem.setTaille(1000);
        model.tmem.post();
    }
};

class PackageResume : public test::InstallFixture {
protected:
    const std::string archive = packageArchive(test::noiseBytes(400000, 11));
    const std::string tag = "\"a1\"";

    std::vector<std::string> updateFolderNames() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(updateFolder()))
            for (const auto& entry : std::filesystem::directory_iterator(updateFolder()))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool logHas(const std::vector<std::string>& lines, const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> majNames() const {
        std::vector<std::string> names;
        for (const auto& row : majRows())
            names.push_back(row[0]);
        return names;
    }

    // The first run: the public host cuts the file at `cut`; the run ends on the failed download and
    // keeps what arrived.
    void firstRunCutAt(PackageHost& host, std::size_t cut) {
        host.serve(archive, tag);
        host.cutAt({cut});
        view.setChecked(CheckBoxId::DirectConnection, false);
        addPackage("A_ONE", "Description", kDates);
        Button3Click(context);
        ASSERT_EQ(view.dialogs.size(), 2u);
        EXPECT_EQ(utf8FromCp1252(view.dialogs[0].text),
                  "Le fichier a_one.zip n'a pas pu être téléchargé ou enregistré.");
        EXPECT_TRUE(majRows().empty());
        EXPECT_EQ(updateFolderNames(), (std::vector<std::string>{kPartial, kRecord}));
        EXPECT_EQ(test::readBytes(updateFile(kPartial)), archive.substr(0, cut));
        EXPECT_EQ(parseResumeRecord(test::readBytes(updateFile(kRecord))),
                  (ResumeRecord{archive.size(), "ETag", tag}));
    }

    // The next run, over the public host as it is then: the package saved and recorded, nothing left
    // beside it. Returns the log of that run and the first progress it showed.
    struct Outcome {
        std::vector<std::string> log;
        std::int32_t firstProgress = -1;
        std::vector<std::string> savedFiles;
    };
    Outcome nextRun(bool expectRecorded = true) {
        LaterRun run(clinic, context);
        run.view.setChecked(CheckBoxId::DirectConnection, false);
        run.addPackage("A_ONE");
        Outcome outcome;
        run.view.onProcessMessages = [&] {
            if (outcome.firstProgress < 0 && run.model.tmem.isEditing() &&
                run.view.gaugeProgress(GaugeId::CurrentFile) > 0)
                outcome.firstProgress = run.view.gaugeProgress(GaugeId::CurrentFile);
        };
        run.view.onLog = [&](const std::string& line) {
            if (line == fr("Fichier sauvé"))
                outcome.savedFiles.push_back(test::readBytes(updateFile("a_one.zip")));
        };
        Button3Click(run.context);
        outcome.log = run.view.logUtf8();
        if (expectRecorded) {
            EXPECT_TRUE(run.view.dialogs.empty());
            EXPECT_EQ(majNames(), std::vector<std::string>{"A_ONE"});
            EXPECT_TRUE(updateFolderNames().empty())
                << "the package file is unpacked and deleted, its partial gone";
        }
        return outcome;
    }
};

} // namespace

// The office server cuts the file at 60 %: the internal address is asked only for the rest, which
// continues the same file (its tag) and is saved whole.
TEST_F(PackageResume, TheNextHostOfTheRunContinuesWhereTheFirstWasCut) {
    PackageHost office(test::kOfficeAddress);
    context.hosts.officeServer = office.hostAndPort();
    PackageHost internal(test::kInternalAddress);
    context.hosts.internalAddress = internal.hostAndPort();
    const std::size_t cut = archive.size() * 6 / 10;
    office.serve(archive, tag);
    office.cutAt({cut});
    internal.serve(archive, tag);
    addPackage("A_ONE", "Description", kDates);
    std::vector<std::string> saved;
    view.onLog = [&](const std::string& line) {
        if (line == fr("Fichier sauvé"))
            saved.push_back(test::readBytes(updateFile("a_one.zip")));
    };

    Button3Click(context);

    EXPECT_EQ(office.asked(), (std::vector<Asked>{{"", "", 200, cut}}));
    EXPECT_EQ(internal.asked(),
              (std::vector<Asked>{{"bytes=" + std::to_string(cut) + "-", tag, 206, archive.size() - cut}}));
    EXPECT_EQ(saved, std::vector<std::string>{archive});
    const auto lines = view.logUtf8();
    EXPECT_TRUE(logHas(lines, "impossible de recupérer de " + office.hostAndPort()));
    EXPECT_TRUE(
        logHas(lines, "Reprise du téléchargement de a_one.zip à l'octet " + std::to_string(cut) + "."));
    EXPECT_EQ(majNames(), std::vector<std::string>{"A_ONE"});
    EXPECT_TRUE(view.dialogs.empty());
    EXPECT_TRUE(updateFolderNames().empty());
}

// The run ends on the cut at 90 %; the next run asks for the last 10 % alone, its gauge starting
// where the first stopped, and saves the whole file.
TEST_F(PackageResume, TheNextRunContinuesWhereTheLastOneWasCut) {
    PackageHost publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    const std::size_t cut = archive.size() * 9 / 10;
    firstRunCutAt(publicHost, cut);

    const Outcome next = nextRun();

    EXPECT_EQ(publicHost.asked(),
              (std::vector<Asked>{{"", "", 200, cut},
                                  {"bytes=" + std::to_string(cut) + "-", tag, 206, archive.size() - cut}}));
    EXPECT_EQ(next.savedFiles, std::vector<std::string>{archive});
    EXPECT_TRUE(
        logHas(next.log, "Reprise du téléchargement de a_one.zip à l'octet " + std::to_string(cut) + "."));
    EXPECT_GE(next.firstProgress, static_cast<std::int32_t>(cut)) << "the gauge starts from the bytes kept";
}

// How the host of the next run may answer the request for the rest; in each case the file starts
// again from its first byte and the next run saves the file the host has then.
struct RestartCase {
    const char* name;
    bool ranges;           // the host answers ranges
    bool changed;          // the file was published again between the runs (another tag)
    bool recordOverstates; // the kept record claims more bytes than the file has (a 416 follows)
    int statusOfTheRest;   // what the request for the rest got
};

void PrintTo(const RestartCase& c, std::ostream* out) {
    *out << c.name;
}

class PackageResumeRestart : public PackageResume, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(PackageResumeRestart, TheFileStartsAgainFromItsFirstByte) {
    const RestartCase& c = GetParam();
    PackageHost publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    const std::size_t cut = archive.size() / 2;
    firstRunCutAt(publicHost, cut);
    const std::string newer = packageArchive(test::noiseBytes(400000, 11));
    ASSERT_NE(newer, archive) << "each archive has its own encryption header";
    std::string served = archive;
    std::size_t held = cut;
    if (c.changed) {
        served = newer;
        publicHost.serve(newer, "\"a2\"", c.ranges);
    } else {
        publicHost.serve(archive, tag, c.ranges);
    }
    if (c.recordOverstates) {
        // The whole file kept, under a record of a longer one: the rest starts past the end.
        test::writeBytes(updateFile(kPartial), archive);
        test::writeBytes(updateFile(kRecord), resumeRecordText({archive.size() + 10, "ETag", tag}));
        held = archive.size();
    }

    const Outcome next = nextRun();

    std::vector<Asked> expected{{"", "", 200, cut},
                                {"bytes=" + std::to_string(held) + "-", tag, c.statusOfTheRest,
                                 c.statusOfTheRest == 200 ? served.size() : 0}};
    if (c.statusOfTheRest == 416)
        expected.push_back({"", "", 200, served.size()});
    EXPECT_EQ(publicHost.asked(), expected);
    EXPECT_EQ(next.savedFiles, std::vector<std::string>{served});
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, PackageResumeRestart,
    ::testing::Values(RestartCase{"AHostWithoutRanges", false, false, false, 200},
                      RestartCase{"AFileChangedOnTheHostBetweenRuns", true, true, false, 200},
                      RestartCase{"AChangedFileOnAHostWithoutRanges", false, true, false, 200},
                      RestartCase{"ARangeBeyondTheFile", true, false, true, 416}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// A host that gives no validator cannot be asked safely for the rest: nothing is kept of a cut
// download, and the next run asks for the whole file.
TEST_F(PackageResume, NothingIsKeptFromAHostWithoutValidator) {
    PackageHost publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    const std::size_t cut = archive.size() / 2;
    publicHost.serve(archive, "", false);
    publicHost.cutAt({cut});
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE", "Description", kDates);
    Button3Click(context);
    EXPECT_EQ(view.dialogs.size(), 2u);
    EXPECT_TRUE(updateFolderNames().empty());

    const Outcome next = nextRun();

    EXPECT_EQ(publicHost.asked(), (std::vector<Asked>{{"", "", 200, cut}, {"", "", 200, archive.size()}}));
    EXPECT_EQ(next.savedFiles, std::vector<std::string>{archive});
}

// In signed mode the whole file, the kept part included, must be the signed one. A kept part that
// differs (here: bytes the disk lost) fails the check; the file is fetched once more from its first
// byte and saved. A host that serves another file than the signed one under the same tag is asked
// once more, then the package is refused and not recorded, and nothing of it is kept.
struct SignedCase {
    const char* name;
    bool hostServesTheSignedFile;
};

void PrintTo(const SignedCase& c, std::ostream* out) {
    *out << c.name;
}

class PackageResumeSigned : public PackageResume, public ::testing::WithParamInterface<SignedCase> {};

TEST_P(PackageResumeSigned, AContinuedFileThatFailsItsCheckIsFetchedOnceMoreWhole) {
    const SignedCase& c = GetParam();
    PackageHost publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    const std::size_t cut = archive.size() / 2;
    std::string forged = archive;
    forged[cut + 100] = static_cast<char>(forged[cut + 100] ^ 0x55);
    const std::string served = c.hostServesTheSignedFile ? archive : forged;
    publicHost.serve(served, tag);
    publicHost.cutAt({cut});
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE", "Description", kDates);
    Button3Click(context);
    ASSERT_EQ(updateFolderNames(), (std::vector<std::string>{kPartial, kRecord}));
    if (c.hostServesTheSignedFile) {
        std::string kept = test::readBytes(updateFile(kPartial));
        kept[10] = static_cast<char>(kept[10] ^ 0x55);
        test::writeBytes(updateFile(kPartial), kept);
    }

    LaterRun run(clinic, context);
    run.context.signedPackages =
        std::vector<signedreply::ManifestEntry>{{"A_ONE", archive.size(), platform::crypto::sha256(archive)}};
    run.view.setChecked(CheckBoxId::DirectConnection, false);
    run.addPackage("A_ONE");
    Button3Click(run.context);

    EXPECT_EQ(publicHost.asked(),
              (std::vector<Asked>{{"", "", 200, cut},
                                  {"bytes=" + std::to_string(cut) + "-", tag, 206, archive.size() - cut},
                                  {"", "", 200, archive.size()}}));
    const auto lines = run.view.logUtf8();
    const std::string refused =
        "Le fichier du paquet A_ONE ne correspond pas à son empreinte SHA-256 signée : il est refusé.";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), c.hostServesTheSignedFile ? 1 : 2);
    if (c.hostServesTheSignedFile) {
        EXPECT_TRUE(run.view.dialogs.empty());
        EXPECT_EQ(majNames(), std::vector<std::string>{"A_ONE"});
    } else {
        ASSERT_EQ(run.view.dialogs.size(), 2u);
        EXPECT_EQ(utf8FromCp1252(run.view.dialogs[0].details), refused);
        EXPECT_TRUE(majRows().empty()) << "a file that is not the signed one is never recorded";
    }
    EXPECT_TRUE(updateFolderNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Signed, PackageResumeSigned,
                         ::testing::Values(SignedCase{"AKeptPartThatDiffers", true},
                                           SignedCase{"AHostServingAnotherFile", false}),
                         [](const ::testing::TestParamInfo<SignedCase>& info) {
                             return std::string(info.param.name);
                         });

// "Abandonner" pressed while the package arrives: the run unwinds, keeping what arrived, and the
// next run asks for the rest alone.
TEST_F(PackageResume, AbandonedMidDownloadTheNextRunContinues) {
    PackageHost publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    const std::size_t held = archive.size() * 4 / 10;
    publicHost.serve(archive, tag);
    auto gate = std::make_shared<test::LoopbackGate>();
    publicHost.holdAt(held, gate);
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE", "Description", kDates);
    view.onProcessMessages = [&] {
        if (view.gaugeProgress(GaugeId::CurrentFile) == static_cast<std::int32_t>(held))
            throw RunAbandoned{};
    };
    EXPECT_THROW(Button3Click(context), RunAbandoned);
    view.onProcessMessages = nullptr;
    gate->open();
    EXPECT_TRUE(majRows().empty());
    EXPECT_EQ(updateFolderNames(), (std::vector<std::string>{kPartial, kRecord}));
    EXPECT_EQ(test::readBytes(updateFile(kPartial)), archive.substr(0, held));

    const Outcome next = nextRun();

    EXPECT_EQ(publicHost.asked(),
              (std::vector<Asked>{{"", "", 200, held},
                                  {"bytes=" + std::to_string(held) + "-", tag, 206, archive.size() - held}}));
    EXPECT_EQ(next.savedFiles, std::vector<std::string>{archive});
}

// The partial files of packages no longer offered (another date, withdrawn) are removed when the
// transfer starts; those of the packages offered are continued.
TEST_F(PackageResume, PartialFilesOfPackagesNoLongerOfferedAreRemovedAtTheStart) {
    std::filesystem::create_directories(updateFolder());
    const std::vector<std::string> stale = {"a_one.zip.20231231000000.partiel",
                                            "a_one.zip.20231231000000.reprise",
                                            "gone.zip.20240102030405.partiel"};
    for (const std::string& name : stale)
        test::writeBytes(updateFile(name), "cut");
    test::writeBytes(updateFile("notes.partiel.txt"), "kept");
    const std::size_t held = 1000;
    test::writeBytes(updateFile(kPartial), archive.substr(0, held));
    test::writeBytes(updateFile(kRecord), resumeRecordText({archive.size(), "ETag", tag}));
    PackageHost publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    publicHost.serve(archive, tag);
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE", "Description", kDates);

    Button3Click(context);

    EXPECT_EQ(publicHost.asked(),
              (std::vector<Asked>{{"bytes=" + std::to_string(held) + "-", tag, 206, archive.size() - held}}));
    EXPECT_EQ(updateFolderNames(), std::vector<std::string>{"notes.partiel.txt"});
    std::vector<std::string> logged;
    for (const std::string& line : view.logUtf8())
        if (line.starts_with("Fichier temporaire d'une mise à jour interrompue supprimé : "))
            logged.push_back(line.substr(line.rfind(' ') + 1));
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, stale);
    EXPECT_EQ(majNames(), std::vector<std::string>{"A_ONE"});
}

// A host that answers a request for the whole file with a part of it fails like a broken host: the
// part is not taken for the file, and the host is not asked again and again.
TEST_F(PackageResume, APartSentForTheWholeFileFailsTheHost) {
    test::LoopbackHttpServer publicHost(test::kPublicAddress);
    context.hosts.publicWebHost = publicHost.hostAndPort();
    test::LoopbackReply part = test::LoopbackReply::text(archive.substr(0, 1000), 206);
    part.headers = {{"Content-Range", "bytes 0-999/" + std::to_string(archive.size())}, {"ETag", tag}};
    publicHost.serve(kPath, part);
    view.setChecked(CheckBoxId::DirectConnection, false);
    addPackage("A_ONE", "Description", kDates);

    Button3Click(context);

    EXPECT_EQ(publicHost.requestCount(), 1u);
    ASSERT_EQ(view.dialogs.size(), 2u);
    EXPECT_EQ(utf8FromCp1252(view.dialogs[0].details),
              "Réponse partielle (206) à la demande du fichier entier.");
    EXPECT_TRUE(majRows().empty());
    EXPECT_TRUE(updateFolderNames().empty());
}
