#pragma once
// The system's side of an archive's file: the path as libzip wants it and the file's size. Paths are
// the program's bytes (Windows-1252); libzip takes UTF-8 on Windows and bytes as they are elsewhere.

#include <cstdint>
#include <optional>
#include <string>

namespace halvio::platform {

// The path to give zip_open for a path of the program.
std::string libzipPath(const std::string& path);

// The size of the file in bytes; nothing when the system cannot tell.
std::optional<std::uint64_t> archiveFileSize(const std::string& path);

} // namespace halvio::platform
