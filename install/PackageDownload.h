#pragma once
// The download of one package file, from the hosts that the direct-connection box chooses, continued
// from the bytes that a cut attempt kept.

#include "SystemError.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvio {

struct EndNotice;
class PackageFileDigest;
struct RunContext;
struct ServiceHosts;

namespace platform {
class FileReplacement;
}

// The package file could not be written while it arrived (a full disk, a refused write): no host is
// at fault, so the fall-back rule of downloadPackage gives up at once without trying another one,
// and the run ends as when a file cannot be saved.
struct PackageFileNotWritten : std::runtime_error {
    explicit PackageFileNotWritten(const platform::SystemError& error)
        : std::runtime_error(error), cause(error) {}
    platform::SystemError cause;
};

// The hosts of `service` a package file is fetched from, tried in this order: the office server and
// then the internal address on a direct connection, otherwise the public web host alone.
std::vector<std::string> packageHosts(const ServiceHosts& service, bool directConnection);

// The package file as a download leaves it.
struct DownloadedPackage {
    // Bytes kept by an earlier attempt (another host of the run, an earlier run) are part of it.
    bool continued = false;
    // The length of the whole file that the host which served it announced; nothing when none did.
    std::optional<std::uint64_t> announcedLength;
};

// GETs the package file from the first host that serves it, writing it into `file` (a replacement
// whose temporary is the package's partial file, kept when the download is cut) and `digest` as it
// arrives. `recordPath` is the partial's resume record (DownloadResume.h): written when a whole reply
// gives a length and a validator, removed when it does not. Bytes that `file` holds under a readable
// record are continued: the host is asked for the rest ("Range" with "If-Range"); a reply with the
// whole file starts it again, and a 416 or a 206 that does not continue them asks that host again for
// the whole file. Whatever a host sent before it failed is kept for the next host to continue. On
// return `file` and `digest` hold the whole body (`file` not yet committed). Every package starts
// again from the first host. A host that fails before the last is logged and the next one tried; when
// the last one fails the error is thrown (an HttpError, or whatever the client threw), after the
// direct connection's own log line, with its "antivirus" box added to `notice` for the end of the
// run. A failure to write `file` or the record throws PackageFileNotWritten at once.
DownloadedPackage downloadPackage(RunContext& run, const std::string& fileName,
                                  platform::FileReplacement& file, const std::string& recordPath,
                                  PackageFileDigest& digest, EndNotice& notice);

// Deletes the files of `folder` that have the form of partial files or resume records
// (isPartialDownloadName) and are not named in `kept` (those of the packages offered now), and
// returns their names. A file that cannot be deleted, or a folder that cannot be read, is passed over.
std::vector<std::string> removeStalePartialDownloads(const std::string& folder,
                                                     const std::vector<std::string>& kept) noexcept;

} // namespace halvio
