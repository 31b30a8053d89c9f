#pragma once
// What tells one version of a file from another without reading it: device, inode, size and
// modification time. A file replaced by a rename (a new inode), rewritten (its size or time) or put
// back from elsewhere has another identity. A rewrite in place that keeps the size within one tick
// of the file system's clock (a few milliseconds) keeps it: what is kept by identity is read again
// only at the next change.

#include <cstdint>
#include <optional>

namespace halvio::tools {

struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file at `path` (links followed), or nothing when there is none.
std::optional<FileIdentity> fileIdentity(const char* path);

// The same for the file `name` of the open folder `folder` (a file descriptor; AT_FDCWD for the working
// folder): one step of path lookup instead of one per folder of a full path, for the many files of one
// folder.
std::optional<FileIdentity> fileIdentityAt(int folder, const char* name);

} // namespace halvio::tools
