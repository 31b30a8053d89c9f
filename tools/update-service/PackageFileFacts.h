#pragma once
// What the service learns by reading a package file whole: its length and SHA-256 (a signed reply's
// manifest) and whether it opens as a package (update-service --check). Both are kept per file
// identity (device, inode, size, modification time), so that a signed report does not read every
// published file again: a file replaced by a rename (a new inode), rewritten (its size or time) or
// put back from elsewhere is read again at its next use. Safe to use from several workers at once.

#include "FileIdentity.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace halvio::tools {

class PackageFileFacts {
public:
    struct Digest {
        std::uint64_t length = 0;
        std::string sha256; // 32 raw bytes
    };

    // The file's length and SHA-256, read once per identity; nothing when there is no such regular
    // file. Throws std::runtime_error when the file cannot be read.
    std::optional<Digest> digest(const std::filesystem::path& path);

    // Why the updater would refuse this package file (an archive that does not open with the
    // package password, whose first entry is no file or does not inflate whole), or nothing when it
    // would unpack it. Read once per identity.
    std::optional<std::string> archiveFault(const std::filesystem::path& path);

    // Files read whole since this object was made (a cached answer reads none): what the tests and
    // the benchmark look at.
    std::uint64_t filesRead() const;

private:
    using Identity = FileIdentity;
    struct Known {
        Identity identity;
        std::optional<Digest> digest;
        std::optional<std::optional<std::string>> archiveFault;
    };

    // The entry of the path as of this identity: an entry of another identity is forgotten.
    Known& knownAs(const std::string& path, const Identity& identity);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Known> m_known;
    std::uint64_t m_filesRead = 0;
};

} // namespace halvio::tools
