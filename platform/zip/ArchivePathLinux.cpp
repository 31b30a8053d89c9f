/*
 * On Linux libzip takes the path unchanged, and an archive's size comes from stat, with nothing
 * when stat fails.
 */
#include "ArchivePath.h"

#include <sys/stat.h>

namespace halvio::platform {

std::string libzipPath(const std::string& path) {
    return path;
}

std::optional<std::uint64_t> archiveFileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

} // namespace halvio::platform
