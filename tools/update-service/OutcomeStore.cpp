/*
 * Stores each posted outcome body as a new file in a folder named after the percent-encoded client
 * code, and reads that tree back. store serializes its create attempts with a mutex and tries
 * sequence numbers for the current stamp until one succeeds. storedOutcome turns a path back into
 * code, reception time and sequence, rejecting any name the encoder would not have made.
 * storedOutcomes walks both levels and sorts the results, while packagesHeld parses one code's
 * files for the packages they report as held.
 */
#include "OutcomeStore.h"

#include "DateTime.h"
#include "Fonction.h"
#include "OutcomeMessage.h"
#include "PercentEncoding.h"
#include "StoredFile.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace halvio::tools {

namespace fs = std::filesystem;

namespace {

// Only uppercase hex digits count, so a lowercase one makes codeOfFolderName return nothing.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

OutcomeStore::OutcomeStore(fs::path folder) : m_folder(std::move(folder)) {}

std::string OutcomeStore::codeFolderName(std::string_view clientCode) {
    // "." too, which the encoding keeps: no code names "." or "..", or a hidden folder.
    std::string name;
    for (const char c : percentEncoded(clientCode))
        name += c == '.' ? std::string("%2E") : std::string(1, c);
    return name;
}

std::optional<std::string> OutcomeStore::codeOfFolderName(std::string_view folderName) {
    std::string code;
    for (size_t i = 0; i < folderName.size(); ++i) {
        if (folderName[i] != '%') {
            code += folderName[i];
            continue;
        }
        // A '%' needs two characters after it: for "ab%4" (size 4) at i = 2, i + 2 = 4 is past the
        // end.
        if (i + 2 >= folderName.size())
            return std::nullopt;
        const int high = hexValue(folderName[i + 1]);
        const int low = hexValue(folderName[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For example, "%2E" gives 2 * 16 + 14 = 46, the byte '.'.
        code += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Only the encoder's own names: anything else in the folder is no clinic's.
    if (code.empty() || codeFolderName(code) != folderName)
        return std::nullopt;
    return code;
}

fs::path OutcomeStore::store(std::string_view clientCode, std::string_view body) {
    if (clientCode.empty() || clientCode.size() > kMaxCodeBytes)
        throw std::invalid_argument("a client code of 1 to " + std::to_string(kMaxCodeBytes) +
                                    " bytes expected");
    const fs::path folder = m_folder / codeFolderName(clientCode);
    const std::string stamp = storedFileStamp(DateTime::now());
    const std::lock_guard lock(m_mutex);
    std::error_code error;
    // The error is not checked here; the file creation that follows decides whether store
    // succeeds.
    fs::create_directories(folder, error);
    // When createStoredFile returns false, the next number is tried: with "_1.txt" taken in the
    // same second, "_2.txt" is used.
    for (int sequence = 1;; ++sequence) {
        const fs::path path = folder / (stamp + "_" + std::to_string(sequence) + ".txt");
        if (createStoredFile(path, body, "outcome"))
            return path;
    }
}

std::optional<OutcomeStore::StoredOutcome> OutcomeStore::storedOutcome(const fs::path& file) {
    const auto code = codeOfFolderName(file.parent_path().filename().string());
    // Offsets: 0-7 are the date digits, 8 is '-', 9-14 are the time digits, 15 is '_', then the
    // sequence digits and ".txt".
    const std::string name = file.filename().string();
    // "yyyymmdd-hhnnss_N.txt"
    if (!code || name.size() < 21 || !name.ends_with(".txt") || name[8] != '-' || name[15] != '_' ||
        !isDigits(name.substr(0, 8)) || !isDigits(name.substr(9, 6)) ||
        !isDigits(name.substr(16, name.size() - 20)))
        return std::nullopt;
    StoredOutcome outcome;
    outcome.code = *code;
    outcome.file = file;
    // The fixed-width "yyyy.mm.dd hh:nn:ss" form compares as text in time order, which the sort
    // relies on.
    outcome.receivedAt = name.substr(0, 4) + "." + name.substr(4, 2) + "." + name.substr(6, 2) + " " +
                         name.substr(9, 2) + ":" + name.substr(11, 2) + ":" + name.substr(13, 2);
    // The sequence has name.size() - 20 digits (16 characters before it, 4 of ".txt"), so a
    // 22-byte name has two.
    outcome.sequence = std::stoi(name.substr(16, name.size() - 20));
    return outcome;
}

std::vector<OutcomeStore::StoredOutcome> OutcomeStore::storedOutcomes() const {
    std::vector<StoredOutcome> outcomes;
    std::error_code error;
    // A missing outcomes folder yields nothing, and a subfolder that fails to open, or is not a
    // folder, is skipped.
    for (fs::directory_iterator folder(m_folder, error), end; !error && folder != end;
         folder.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator it(folder->path(), inner), last; !inner && it != last;
             it.increment(inner))
            if (auto outcome = storedOutcome(it->path()))
                outcomes.push_back(std::move(*outcome));
    }
    // The sequence compares as a number, so within one second "_10" sorts after "_9".
    std::sort(outcomes.begin(), outcomes.end(), [](const StoredOutcome& a, const StoredOutcome& b) {
        return std::tie(a.code, a.receivedAt, a.sequence) < std::tie(b.code, b.receivedAt, b.sequence);
    });
    return outcomes;
}

std::set<std::pair<std::string, std::string>> OutcomeStore::packagesHeld(std::string_view clientCode) const {
    std::set<std::pair<std::string, std::string>> held;
    // Uses the same bounds as store, but an out-of-range code gives an empty set instead of
    // throwing.
    if (clientCode.empty() || clientCode.size() > kMaxCodeBytes)
        return held;
    std::error_code error;
    for (fs::directory_iterator it(m_folder / codeFolderName(clientCode), error), end; !error && it != end;
         it.increment(error)) {
        const auto bytes = readStoredFile(it->path());
        std::string fault;
        // A file that cannot be read or does not parse as an outcome message is skipped, and its
        // fault text is dropped.
        const auto message = bytes ? parseOutcomeMessage(*bytes, fault) : std::nullopt;
        if (!message)
            continue;
        // The set merges a package reported by several outcomes into one pair.
        for (const OutcomePackage& package : message->packages)
            if (package.result == PackageResult::Installed ||
                package.result == PackageResult::InstalledElsewhere ||
                package.result == PackageResult::Current)
                held.emplace(Trimmed(package.name), Trimmed(package.date));
    }
    return held;
}

} // namespace halvio::tools
