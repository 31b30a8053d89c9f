#pragma once
// The outcomes folder: every run outcome an updater posted (OutcomeMessage), kept byte for byte, one
// folder per client code ("outcomes/<code percent-encoded>/<yyyymmdd-hhnnss>_<n>.txt"); an existing
// file is never replaced. It tells the service which packages a clinic holds (its rollout stages keep
// offering those) and the console what each clinic ran.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvio::tools {

class OutcomeStore {
public:
    // A client code is at most 10 characters in the clinic's database; a longer one is no clinic's,
    // and with this bound a code's folder name (3 bytes a byte at most) fits any file system.
    static constexpr size_t kMaxCodeBytes = 64;

    // The folder is made with the first outcome: a service no updater sends outcomes to keeps its
    // reports folder as it was.
    explicit OutcomeStore(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }

    // Returns the file written. Throws std::invalid_argument for an empty code or one longer than
    // kMaxCodeBytes, std::runtime_error when the file cannot be written.
    std::filesystem::path store(std::string_view clientCode, std::string_view body);

    // The packages (name, date; both trimmed) the clinic holds according to its readable outcomes:
    // installed there, by it or by another workstation, or offered and already current.
    std::set<std::pair<std::string, std::string>> packagesHeld(std::string_view clientCode) const;

    struct StoredOutcome {
        std::string code;
        std::filesystem::path file;
        std::string receivedAt; // "yyyy.mm.dd hh:nn:ss", from the file's name
        int sequence = 0;
    };
    // Every stored outcome, by code then time of reception.
    std::vector<StoredOutcome> storedOutcomes() const;
    // The outcome the file holds, when it is one of the folder's ("<code folder>/<stamp>_<n>.txt").
    static std::optional<StoredOutcome> storedOutcome(const std::filesystem::path& file);

    // The folder name of a code (its bytes percent-encoded), and back.
    static std::string codeFolderName(std::string_view clientCode);
    static std::optional<std::string> codeOfFolderName(std::string_view folderName);

private:
    std::filesystem::path m_folder;
    std::mutex m_mutex;
};

} // namespace halvio::tools
