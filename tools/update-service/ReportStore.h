#pragma once
// The reports folder: every client report received is kept byte for byte in a file of its own,
// named "<code>_<yyyymmdd-hhnnss>_<n>.maj"; an existing file is never replaced.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvio::tools {

class ReportStore {
public:
    // Creates the folder when it is missing. Throws std::runtime_error. maxFolderBytes bounds what the
    // folder's files hold in all (those there at the start counted; the console's index is another
    // file of the folder and counts too).
    explicit ReportStore(std::filesystem::path folder,
                         std::uint64_t maxFolderBytes = std::numeric_limits<std::uint64_t>::max());

    // Returns the file written, or nothing when the report would take the folder past maxFolderBytes
    // (nothing is written then). Throws std::runtime_error.
    std::optional<std::filesystem::path> store(std::string_view clientCode, std::string_view body);

    // Counts bytes another writer of the folder is about to store (the run outcomes, in a folder of
    // its own inside): false, and nothing counted, when they would take the folder past maxFolderBytes.
    bool takeFolderBytes(std::uint64_t bytes);

    // What the folder's files hold, as of the start plus every report and outcome stored since.
    std::uint64_t folderBytes() const;

    // The files stored by this object, in the order the reports arrived: the latest 1024.
    std::vector<std::filesystem::path> storedFiles() const;

    // The code as it appears in a file name: a code of at most 64 letters, digits, "-" and "_" is
    // itself; any other is cut to 40 bytes, its other bytes made "_", and marked "~" plus 16 hex
    // digits computed from the whole code, so that any code is a safe name of bounded length.
    static std::string fileNameCode(std::string_view clientCode);

private:
    std::filesystem::path m_folder;
    const std::uint64_t m_maxFolderBytes;
    std::uint64_t m_folderBytes = 0;
    mutable std::mutex m_mutex;
    std::deque<std::filesystem::path> m_stored;
    std::string m_sequenceStamp;
    std::unordered_map<std::string, int> m_nextSequence; // file name stem -> first number to try
};

} // namespace halvio::tools
