/*
 * Builds encrypted package archives and sets up and tears down the install fixture. The
 * constructor puts a setup row with the old stamp into the clinic database and points the model's
 * IB connection at it before opening IB and tmem. It then sets the extractor's password and the
 * HTTP client's progress events. The destructor rolls back a still-active transaction before
 * closing IB, and the remaining helpers query the clinic database or read tmem.
 */
#include "InstallFixture.h"

#include "ConnectionSecrets.h"
#include "TransferProgress.h"
#include "ZipWriter.h"

namespace halvio::test {

// The archive is written to a file in a temporary folder and read back as bytes while that folder
// is still in scope.
std::string packageArchive(const Entries& entries, const std::string& password) {
    platform::ZipWriter writer(password);
    for (const auto& [name, content] : entries)
        writer.addEntry(name, content);
    TempFolder folder;
    const std::string path = folder.file("package.zip");
    writer.writeTo(path);
    return readBytes(path);
}

std::string packageArchive(const std::string& content) {
    return packageArchive({{"contenu.bin", content}}, secrets::kPackagePassword);
}

InstallFixture::InstallFixture(const ClinicOptions& options) : clinic(options) {
    clinic.execute(
        {"insert into setup (nom, client, maj) values ('Clinique du Parc', 'C1234', '2004-05-11 14:03:22')"});
    clinic.configure(model.IB);
    model.IB.open();
    model.tmem.open();
    uz.setPassword(secrets::kPackagePassword);
    http.setEvents(transferProgressEvents(context));
}

InstallFixture::~InstallFixture() {
    if (model.IBTransaction1.isActive())
        model.IBTransaction1.rollback();
    model.IB.close();
}

void InstallFixture::addPackage(const std::string& nom, const std::string& description,
                                const std::string& dates, std::optional<std::int32_t> taille) {
    model.tmem.append();
    model.tmem.setNom(nom);
    model.tmem.setDescription(description);
    model.tmem.setDates(dates);
    // setTaille is skipped when no size is given.
    if (taille)
        model.tmem.setTaille(*taille);
    model.tmem.post();
}

std::vector<std::vector<std::string>> InstallFixture::majRows() const {
    return clinic.query("select nom, description, dates, fichier from maj order by nom");
}

std::string InstallFixture::setupStamp() const {
    return clinic.queryValue("select maj from setup");
}

void InstallFixture::sql(const std::string& statement) const {
    clinic.execute({statement});
}

std::string InstallFixture::sqlValue(const std::string& select) const {
    return clinic.queryValue(select);
}

std::vector<std::string> InstallFixture::etats() const {
    std::vector<std::string> words;
    for (size_t i = 0; i < model.tmem.rowCount(); ++i)
        words.push_back(model.tmem.row(i).etat);
    return words;
}

} // namespace halvio::test
