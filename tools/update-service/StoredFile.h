#pragma once
// The files the service keeps as they came (client reports, run outcomes): named after the second
// they arrived, created only where no file has the name, read back whole by the console.

#include "DateTime.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvio::tools {

// "yyyymmdd-hhnnss": the part of a stored file's name that says when it arrived.
std::string storedFileStamp(const DateTime& moment);

// Creates `path` holding exactly `body`. False when a file already has that name (nothing is
// written: two stored files never share one); throws std::runtime_error "cannot store the <what> in
// <path>" when it cannot be written.
bool createStoredFile(const std::filesystem::path& path, std::string_view body, std::string_view what);

// The whole file; nothing when it cannot be read.
std::optional<std::string> readStoredFile(const std::filesystem::path& path);

} // namespace halvio::tools
