/*
 * Writes password-encrypted test archives: one with `content` as its only entry, and one whose
 * first entry is a folder with the content inside it.
 */
#include "PackageArchives.h"

#include "ZipWriter.h"

namespace halvio::test {

void writePackageArchive(const std::filesystem::path& file, const std::string& content,
                         const std::string& password) {
    platform::ZipWriter writer(password);
    writer.addEntry("contenu", content);
    writer.writeTo(file.string());
}

void writeArchiveOpeningWithAFolder(const std::filesystem::path& file, const std::string& content) {
    platform::ZipWriter writer("-vorpa");
    writer.addFolder("dossier/");
    writer.addEntry("dossier/contenu", content);
    writer.writeTo(file.string());
}

} // namespace halvio::test
