// The real updater killed while a package arrives from the reference update service, then run again:
// the second run asks the service for the rest alone, with the tag the service gave, and installs the
// package whole. Between the updater and the service, on the office host, a server passes every
// request and answer on, holding the first download's body in the middle.
#include "ChildProcesses.h"
#include "ClinicInstallation.h"
#include "InstallationLockTiming.h"
#include "LoopbackHttpServer.h"
#include "RunSupport.h"
#include "ServiceHosts.h"
#include "ServiceOnLoopback.h"
#include "TestFiles.h"
#include "UpdaterRun.h"
#include "Windows1252.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace halvio::test {
namespace {

constexpr const char* kClient = "C1234";
constexpr const char* kPackageDates = "2024.01.10 10:00:00";
// The partial file's name joins the package file's name with the digits of kPackageDates
// ("2024.01.10 10:00:00" gives 20240110100000) and ".partiel".
constexpr const char* kPartial = "update/docs.zip.20240110100000.partiel";

TEST(ResumeRun, AKilledDownloadIsContinuedByTheNextRunFromTheService) {
    ChildProcesses processes;
    TempFolder serviceRoot;
    ClinicInstallation clinic(exampleClinic());
    ServiceCatalog catalog(serviceRoot.path());
    catalog.setClient(kClient, {"Clinique du Parc", "15", "47", {}});
    // Noise, so that the package file is as large as its content.
    const std::string content = noiseBytes(6 << 20, 24);
    catalog.publish("DOCS", kPackageDates, "Documentation", content);
    const std::string packageFile = catalog.catalogFolder() + "/packages/docs.zip";
    // The size is that of the zip the service serves; held is half of it, the byte where the front
    // stops the first download.
    const std::size_t size = std::filesystem::file_size(packageFile);
    const std::size_t held = size / 2;

    tools::UpdateServiceConfig config;
    config.catalog = catalog.catalogFolder();
    config.reports = catalog.reportsFolder();
    // Port 0 lets the system choose; the front finds the port through boundAddresses on each
    // request.
    config.listen = {{"127.0.0.1", 0}};
    std::mutex mutex;
    std::vector<std::string> serviceLog;
    // Log lines arrive on the service's threads, so they are collected under the mutex and read at
    // the end.
    config.log = [&](const std::string& line) {
        const std::lock_guard lock(mutex);
        serviceLog.push_back(line);
    };
    tools::UpdateService service(std::move(config));
    service.start();
    const tools::ListenAddress office = serviceAddress(hosts::kOfficeServer);
    // The front must hold the office address, since the updater calls that host.
    ASSERT_FALSE(someoneListensOn(office.host, office.port)) << "another suite holds the service ports";
    LoopbackHttpServer front(office.host, office.port);
    auto gate = std::make_shared<LoopbackGate>();
    bool holdNext = true;
    front.handleOthers([&](const RecordedRequest& request) {
        httplib::Client client("127.0.0.1", service.boundAddresses().at(0).port);
        httplib::Headers headers;
        // Only Range and If-Range are passed on, so that the resumed request reaches the service
        // as the updater sent it.
        for (const char* name : {"Range", "If-Range"})
            if (request.hasHeader(name))
                headers.emplace(name, request.header(name));
        const auto result = request.method == "POST"
                                ? client.Post(request.path, headers, request.body, "text/html")
                                : client.Get(request.path, headers);
        // When the service cannot be reached, the updater gets a 502 with an empty body.
        LoopbackReply reply = LoopbackReply::text(result ? result->body : "", result ? result->status : 502);
        if (!result)
            return reply;
        reply.contentType = result->get_header_value("Content-Type");
        // ETag, Accept-Ranges and Content-Range are copied back so that the updater learns the tag
        // and that the service serves ranges.
        for (const char* name : {"ETag", "Accept-Ranges", "Content-Range"})
            if (result->has_header(name))
                reply.headers.emplace_back(name, result->get_header_value(name));
        const std::lock_guard lock(mutex);
        // Only the first GET is held; holdNext is read and cleared under the mutex because
        // requests may be handled concurrently.
        if (request.method == "GET" && holdNext) {
            holdNext = false;
            reply.gate = gate;
            // After held bytes the reply waits for the gate, for at most 120 seconds; the gate is
            // opened only once the run is killed.
            reply.holdAfter = held;
            reply.holdAtMost = std::chrono::seconds(120);
        }
        return reply;
    });

    // The first run: killed once half the package file has reached the update folder.
    {
        UpdaterRun run(processes, clinic);
        const std::string partial = clinic.inProgramFolder(kPartial);
        // Polls every 20 ms until the partial file holds exactly the held bytes, or until the run
        // ends.
        while (run.isRunning() &&
               !(std::filesystem::exists(partial) && std::filesystem::file_size(partial) == held))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(run.isRunning()) << "the run ended before the package arrived" << clinic.diagnostics();
        processes.kill(run.pid());
        ASSERT_TRUE(run.waitEnded(kRunLimit));
        gate->open();
    }
    EXPECT_EQ(clinic.value("select count(*) from maj where nom = 'DOCS'"), "0");
    const std::string published = readBytes(packageFile);
    // The partial file left by the kill is byte for byte the first half of the published package.
    EXPECT_TRUE(readBytes(clinic.inProgramFolder(kPartial)) == published.substr(0, held));

    // The killed run's installation lock is waited for until its lease runs out.
    UpdaterRun run(processes, clinic);
    ASSERT_TRUE(run.waitEnded(kRunLimit + kInstallationLease))
        << "the updater did not end by itself" << clinic.diagnostics();
    EXPECT_EQ(run.exitCode(), 0) << clinic.diagnostics();

    std::vector<RecordedRequest> gets;
    for (const RecordedRequest& request : front.requests())
        if (request.method == "GET")
            gets.push_back(request);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_FALSE(gets[0].hasHeader("Range"));
    // The second request asks for the rest from the held byte, for example "bytes=3145728-" when
    // held is 3145728.
    EXPECT_EQ(gets[1].header("Range"), "bytes=" + std::to_string(held) + "-");
    // If-Range must carry the tag, so that the service sends the rest only if the package is
    // unchanged.
    EXPECT_FALSE(gets[1].header("If-Range").empty());
    {
        const std::lock_guard lock(mutex);
        std::size_t partial = 0;
        // Counts the service's 206 answers for docs.zip that sent exactly size - held bytes.
        for (const std::string& line : serviceLog)
            if (line.find(" GET /kliso/update/docs.zip 206 ") != std::string::npos &&
                line.find("out=" + std::to_string(size - held)) != std::string::npos)
                ++partial;
        EXPECT_EQ(partial, 1u) << "the service sent the rest alone, once";
    }
    EXPECT_EQ(clinic.value("select count(*) from maj where nom = 'DOCS'"), "1");
    // Once the package is installed, neither the partial file nor the package is left in the
    // update folder.
    EXPECT_TRUE(fileNames(clinic.inProgramFolder("update")).empty()) << "nothing kept once installed";
    const std::string log = readBytesIfAny(clinic.inProgramFolder("maj_kliso.log")).value_or("");
    EXPECT_NE(log.find(fr("Reprise du téléchargement de docs.zip à l'octet ") + std::to_string(held) + "."),
              std::string::npos)
        << log;
}

} // namespace
} // namespace halvio::test
