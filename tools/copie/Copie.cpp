#include "Copie.h"

#include "CopyToolTrace.h"
#include "DateTime.h"
#include "Files.h"
#include "Fonction.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace halvio::copie {

std::string resolveName(std::string_view name) {
    const std::string given(name);
    if (platform::fileExists(given))
        return given;
    const std::filesystem::path path(given);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string wanted = path.filename().string();
    std::error_code error;
    std::string match;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string candidate = entry.path().filename().string();
        // The smallest name wins, so that several matches resolve the same way every time.
        if (equalsIgnoringAsciiCase(candidate, wanted) && !entry.is_directory(error) &&
            (match.empty() || candidate < match))
            match = candidate;
    }
    if (match.empty())
        return given;
    return path.has_parent_path() ? (folder / match).string() : match;
}

namespace {

// A name beside `file` (in the current directory when it names no folder).
std::string besideFile(const std::string& file, const char* name) {
    const std::filesystem::path path(file);
    return path.has_parent_path() ? (path.parent_path() / name).string() : std::string(name);
}

} // namespace

std::string previousUpdaterOf(const std::string& target) {
    return besideFile(target, kPreviousUpdaterName);
}

void startOrPutBack(const std::string& target, const std::string& previous, std::chrono::milliseconds watch) {
    const StartOutcome outcome = startAndWatch(target, watch);
    if (outcome.started) {
        platform::deleteFile(previous);
        return;
    }
    // No previous updater (a first installation through the tool): the new one stays, for want of
    // another, and the trace says so.
    const bool putBack = platform::fileExists(previous);
    if (putBack)
        restorePrevious(previous, target);
    const std::string reason =
        "the new updater did not start (" + outcome.failure + ")" +
        (putBack ? "; the previous updater was put back" : "; there was no previous updater to put back");
    platform::writeWholeFile(besideFile(target, kCopyToolTraceName),
                             copyToolTraceText(DateTime::now(), reason));
    throw std::runtime_error(reason);
}

} // namespace halvio::copie
