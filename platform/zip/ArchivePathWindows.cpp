#include "ArchivePath.h"

#include "Windows1252.h"

#include <windows.h>

namespace halvio::platform {

// libzip opens files through the system's wide-character functions and reads a char path as
// UTF-8: "café.zip" in Windows-1252 bytes is no valid UTF-8 and fails with "Invalid argument".
std::string libzipPath(const std::string& path) {
    return utf8FromCp1252(path);
}

std::optional<std::uint64_t> archiveFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

} // namespace halvio::platform
