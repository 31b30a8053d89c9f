/*
 * Recognises replacement temporaries by the shape of their names and deletes matching plain files
 * of one folder through std::filesystem. The error_code overloads make a failed listing or removal
 * skip that step instead of throwing.
 */
#include "ReplacementTemporaries.h"

#include <filesystem>
#include <system_error>

namespace halvio::platform {

namespace {

// mkostemp's six characters.
constexpr std::size_t kUniqueLength = 6;

bool isUniqueCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool isReplacementTemporaryName(std::string_view fileName) {
    // "." + at least one character of the target's name + "." + the six characters.
    if (fileName.size() < 3 + kUniqueLength || fileName.front() != '.')
        return false;
    // For ".report.txt.Ab3xY9" (18 characters) the dot is at index 11. Only the last seven
    // characters and the first are checked, so the target's name may hold dots, and ".a.Ab3xY9" (9
    // characters) is the shortest accepted.
    if (fileName[fileName.size() - kUniqueLength - 1] != '.')
        return false;
    for (char c : fileName.substr(fileName.size() - kUniqueLength))
        if (!isUniqueCharacter(c))
            return false;
    return true;
}

std::vector<std::string> removeReplacementTemporaries(const std::string& folder) noexcept {
    return removeFilesNamed(folder, [](const std::string& name) { return isReplacementTemporaryName(name); });
}

std::vector<std::string>
removeFilesNamed(const std::string& folder,
                 const std::function<bool(const std::string& fileName)>& chosen) noexcept {
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    try {
        std::error_code error;
        // An unreadable folder or a failed step of the listing ends the loop quietly.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            std::error_code ignored;
            // The name test comes first, so the file's type is read only for candidates; a failure
            // to read it makes is_regular_file false and skips the file.
            if (!chosen(name) || !it->is_regular_file(ignored))
                continue;
            // remove gives false when nothing was deleted, so only names really removed are
            // reported.
            if (fs::remove(it->path(), ignored))
                removed.push_back(name);
        }
    } catch (...) {
        // Out of memory while listing: what was removed so far is reported.
    }
    return removed;
}

} // namespace halvio::platform
