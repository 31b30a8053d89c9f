#pragma once
// Package files as the vendor publishes them (make-package's form), and the ways one goes wrong.

#include <filesystem>
#include <string>

namespace halvio::test {

// An archive whose first entry is `content`, encrypted with the package password (or `password`).
void writePackageArchive(const std::filesystem::path& file, const std::string& content,
                         const std::string& password = "-vorpa");

// An archive whose first entry is a folder, the content following it.
void writeArchiveOpeningWithAFolder(const std::filesystem::path& file, const std::string& content);

} // namespace halvio::test
