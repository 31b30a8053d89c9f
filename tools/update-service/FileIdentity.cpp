/*
 * Takes a regular file's device, inode, size and modification time with fstatat, by path or by
 * name within an open folder.
 */
#include "FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace halvio::tools {

std::optional<FileIdentity> fileIdentity(const char* path) {
    return fileIdentityAt(AT_FDCWD, path);
}

std::optional<FileIdentity> fileIdentityAt(int folder, const char* name) {
    struct stat status {};
    // A failed stat or anything other than a regular file, such as a folder, gives nothing.
    if (::fstatat(folder, name, &status, 0) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec,
                        status.st_mtim.tv_nsec};
}

} // namespace halvio::tools
