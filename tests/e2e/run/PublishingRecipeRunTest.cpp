// The README's publishing recipe run literally by a vendor, then a clinic's whole run of the real
// updater against the service it starts: the clinic installs what the recipe published and keeps the
// name, discount and event prefix it had.
#include "ChildProcesses.h"
#include "ClinicInstallation.h"
#include "PublishingRecipe.h"
#include "RunSupport.h"
#include "ServiceOnLoopback.h"
#include "UpdaterRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace halvio::test {
namespace {

namespace fs = std::filesystem;

// The "key=value" lines of the client entry the recipe wrote.
std::map<std::string, std::string> entrySettings(const fs::path& file) {
    std::map<std::string, std::string> settings;
    std::istringstream lines(readBytes(file.string()));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

TEST(PublishingRecipeRun, TheClinicInstallsWhatTheRecipePublishedAndKeepsItsSettings) {
    ChildProcesses processes;
    TempFolder serviceRoot;
    // Made first: the recipe adds its lines to the package list this leaves empty.
    ServiceCatalog catalog(serviceRoot.path());
    const std::string halvio = programBytes("halvio");
    writeBytes(serviceRoot.file("halvio.exe"), halvio);
    writeBytes(serviceRoot.file("lettres.txt"), "Lettre de r\xE9\x66\xE9rence\r\n");
    const PublishingRecipe recipe = readmePublishingRecipe();
    const RecipeRun prepared = runRecipePreparation(recipe, serviceRoot.path());
    ASSERT_EQ(prepared.exitCode, 0) << recipe.preparation << "\n" << prepared.output;

    const std::vector<fs::path> entries{fs::directory_iterator(catalog.catalogFolder() + "/clients"), {}};
    ASSERT_EQ(entries.size(), 1u);
    auto settings = entrySettings(entries[0]);
    ClinicRows rows = exampleClinic();
    rows.setup.client = entries[0].stem().string();
    rows.setup.nom = settings["nom"];
    rows.workstations.clear();
    rows.installed.clear();
    ClinicInstallation clinic(rows);
    // The clinic as it is before the run: the settings its entry gives.
    clinic.execute({"alter table setup add escompte numeric(9,2)"});
    clinic.execute({"update setup set nomx=trim(nom), escompte=" + settings["escompte"] +
                    ", dsq_eventprefix=" + settings["ID"]});
    const std::string settingsQuery =
        "select nom, nomx, cast(escompte as integer), dsq_eventprefix from setup";
    const auto before = clinic.query(settingsQuery);

    // The service as the recipe starts it, on the build's own hosts instead of the vendor's address.
    ASSERT_NE(recipe.serviceCommand.find("--catalog catalog --reports reports"), std::string::npos);
    ServiceOnLoopback service(catalog);
    UpdaterRun run(processes, clinic);
    ASSERT_TRUE(run.waitEnded(kRunLimit))
        << "the updater did not end by itself" << clinic.diagnostics() << "\n--- service ---\n"
        << service.log();
    EXPECT_EQ(run.exitCode(), 0) << clinic.diagnostics();

    EXPECT_EQ(traffic(service.requests("POST")),
              (std::vector<std::string>{"POST /" + rows.setup.client + ".maj 200 at office",
                                        "POST /kliso/outcome/" + rows.setup.client + " 200 at office"}))
        << service.log();
    EXPECT_EQ(clinic.query(settingsQuery), before);
    EXPECT_EQ(clinic.query("select nom from maj order by nom"),
              (std::vector<std::vector<std::string>>{{"GABARITS"}, {"HALVIO"}, {"SQL_2024_05"}}))
        << service.log();
    EXPECT_EQ(readBytesIfAny(clinic.inProgramFolder("update/halvio.exe")), halvio);
    EXPECT_TRUE(clinic.setupMaj().isValid()) << "the run was not stamped complete";
}

} // namespace
} // namespace halvio::test
