// The README's recipe for publishing a package, run as written in an empty folder with the built
// tools: its commands, then a clinic's exchange and download against the service it starts. The whole
// run of a clinic's updater against it is in tests/e2e/run (PublishingRecipeRunTest).
#include "PublishingRecipe.h"

#include "CatalogFixture.h"
#include "ToolRuns.h"
#include "ZipReader.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>

using namespace halvio::test;
namespace fs = std::filesystem;

namespace {

TEST(PublishingRecipe, WorksAsWrittenInAnEmptyFolder) {
    const PublishingRecipe recipe = readmePublishingRecipe();
    ASSERT_GE(recipe.commandCount, 4u) << "the README's recipe was not found";
    const std::string listen = "--listen 0.0.0.0:80";
    const size_t listenAt = recipe.serviceCommand.find(listen);
    ASSERT_EQ(recipe.serviceCommand.rfind("update-service --catalog catalog", 0), 0u)
        << recipe.serviceCommand;
    ASSERT_NE(listenAt, std::string::npos) << recipe.serviceCommand;

    // The vendor's own files, which the recipe packages.
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const std::string program = noiseBytes(70000, 3);
    writeBytes(folder / "halvio.exe", program);
    writeBytes(folder / "lettres.txt", "Lettre de r\xE9\x66\xE9rence\r\n");

    // Every command succeeds, --check included: the recipe leaves no fault.
    const RecipeRun prepared = runRecipePreparation(recipe, folder);
    ASSERT_EQ(prepared.exitCode, 0) << recipe.preparation << "\n" << prepared.output;

    // The service as the recipe starts it, on a loopback port of the test's choosing.
    std::string command = recipe.serviceCommand;
    command.replace(listenAt, listen.size(), "--listen 127.0.0.1:0 --ready-file ready");
    ServerProcess service(toolFolder() + QString::fromStdString(command), folder, folder / "ready");
    ASSERT_TRUE(service.waitReady()) << service.output();

    // The clinic of the recipe's entry gets its own settings back and the packages; another clinic,
    // without an entry, is refused rather than given empty settings.
    const std::vector<fs::path> entries{fs::directory_iterator(folder / "catalog/clients"), {}};
    ASSERT_EQ(entries.size(), 1u);
    const std::string code = entries[0].stem().string();
    httplib::Client clinic("127.0.0.1", service.port());
    const auto reply = clinic.Post("/" + code + ".maj", "report", "text/html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << service.output();
    EXPECT_EQ(reply->body.rfind("nom=Clinique du Parc|escompte=15|ID=47\r\n\r\n", 0), 0u) << reply->body;
    EXPECT_NE(reply->body.find("\r\nnom=HALVIO|dates=2"), std::string::npos) << reply->body;
    EXPECT_NE(
        reply->body.find("|taille=" + std::to_string(fs::file_size(folder / "catalog/packages/halvio.zip")) +
                         "|description=Nouvelle version du programme\r\n"),
        std::string::npos)
        << reply->body;
    const auto stranger = clinic.Post("/C9999.maj", "report", "text/html");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 403);

    const auto package = clinic.Get("/kliso/update/halvio.zip");
    ASSERT_TRUE(package);
    ASSERT_EQ(package->status, 200);
    writeBytes(folder / "fetched.zip", package->body);
    halvio::platform::ZipReader reader;
    reader.setPassword("-vorpa");
    reader.open((folder / "fetched.zip").string());
    EXPECT_TRUE(reader.extractFirst() == program);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "reports"), fs::directory_iterator()), 2);
    EXPECT_EQ(service.stopWith(SIGTERM), 0);
}

} // namespace
