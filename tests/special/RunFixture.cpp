/*
 * Builds each run test over its clinic database: SetUp prepares the program folder and opens IB
 * before any test body runs.
 */
#include "RunFixture.h"

#include "Files.h"
#include "WorkstationNotifier.h"

namespace halvio::test {

RunFixture::RunFixture(const ClinicOptions& options)
    : RunHarness({}, notificationClientOptions()), database(options) {}

void RunFixture::SetUp() {
    platform::createFolder(programFolder.file("update"));
    // The SelfUpdate tests compare the program file with this exact text to show it was never
    // replaced.
    platform::writeWholeFile(context.programFile, "the running updater");
    database.configure(model.IB);
    model.IB.open();
}

void RunFixture::addPackageRow(const std::string& nom) {
    model.tmem.open();
    model.tmem.append();
    model.tmem.setNom(nom);
    model.tmem.setEtat("Transmis");
    model.tmem.post();
}

} // namespace halvio::test
