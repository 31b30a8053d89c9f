/*
 * Reads the catalog folder on each call and turns client files and packages.txt into entries and
 * package lists, gathering faults by file and line instead of stopping at the first. Every line
 * goes through textLines, which skips blank and comment lines and brings UTF-8 lines to
 * Windows-1252 bytes. Package lines then go through packageLine, which both file kinds share.
 * Catalog's readers get a file's bytes with readBytes and hand them to a ParsedByBytes cache,
 * which parses again only when the bytes differ from the last reading; copies of a Catalog share
 * that cache. Package files are only located and sized here, never parsed.
 */
#include "Catalog.h"

#include "Fonction.h"
#include "PackageFileFacts.h"
#include "TextLines.h"
#include "Windows1252.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace halvio::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
const char* const kDefaultClientFile = "clients/default.txt";

// Only a "#" in the first column marks a comment; an indented "#" line is read as content. Trimmed
// is tested first, so front() is never taken on an empty line.
bool isSkipped(const std::string& line) {
    return Trimmed(line).empty() || line.front() == '#';
}

// A name that stays inside its folder: no separator, no NUL, not hidden, not "." or "..".
bool isPlainFileName(std::string_view name) {
    // The three-byte view keeps the NUL in the set of searched characters, where a plain literal
    // would end before it. The leading-dot test rules out ".", ".." and hidden names at once, so
    // "../x" and "a/b" are both refused.
    return !name.empty() && name.front() != '.' &&
           name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

// Read in one piece of the file's size: the files are read at every request.
std::optional<std::string> readBytes(const fs::path& path) {
    // Opening at the end makes tellg the file's size. A file that cannot be opened gives nullopt,
    // which callers treat as absent; one that opens but reads short throws CatalogError.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad() || static_cast<size_t>(in.gcount()) != bytes.size())
        throw CatalogError("cannot read " + path.string());
    return bytes;
}

// The lines of a catalog file that carry something, numbered from 1, as Windows-1252 bytes. A line
// typed in UTF-8 is converted, or becomes a fault when a character has no byte in the code page:
// serving it as it is would store it garbled in the clinic's database. Detection is per line, so a
// line appended from a UTF-8 terminal to a Windows-1252 file is read right.
struct TextLine {
    size_t number;
    std::string bytes;
};
// Line numbers are the index plus one and count skipped and refused lines too, so each number
// matches the line in the file. A byte order mark is dropped only at the very start.
std::vector<TextLine> textLines(std::string_view bytes, const std::string& file,
                                std::vector<CatalogFault>& faults) {
    if (bytes.starts_with(kUtf8ByteOrderMark))
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    std::vector<TextLine> lines;
    const std::vector<std::string> split = splitLines(bytes);
    for (size_t i = 0; i < split.size(); ++i) {
        if (isSkipped(split[i]))
            continue;
        // Lines with only ASCII, and lines that are not UTF-8 with non-ASCII characters, are taken
        // as Windows-1252 already.
        if (!isNonAsciiUtf8(split[i])) {
            lines.push_back({i + 1, split[i]});
        } else if (auto converted = exactCp1252FromUtf8(split[i])) {
            lines.push_back({i + 1, std::move(*converted)});
        } else {
            faults.push_back({file, i + 1,
                              "UTF-8 text with a character that Windows-1252 has not (the clinics' "
                              "code page): write it without that character"});
        }
    }
    return lines;
}

// Splits at the first two "|". "N|D|notes|x" gives name "N", date "D" (from first+1, length
// second-first-1 = 3-1-1 = 1) and description "notes|x". "N" alone leaves date and description
// empty, and "N|D" leaves the description empty. The name is kept untrimmed and only tested for
// blankness.
std::optional<PublishedPackage> packageLine(const TextLine& line, const std::string& text,
                                            const std::string& file, std::vector<CatalogFault>& faults) {
    PublishedPackage package;
    const size_t first = text.find('|');
    package.name = text.substr(0, first);
    if (first != std::string::npos) {
        const size_t second = text.find('|', first + 1);
        package.date = text.substr(first + 1, second == std::string::npos ? second : second - first - 1);
        if (second != std::string::npos)
            package.description = text.substr(second + 1);
    }
    if (Trimmed(package.name).empty()) {
        faults.push_back({file, line.number, "a package without a name"});
        return std::nullopt;
    }
    // A stage is the description's last field (the whole of an empty description's place): the
    // updater reads a description up to its first "|", so no description that reaches a clinic
    // holds one.
    const size_t last = package.description.rfind('|');
    // For the description "notes|x", last is 5 and the field is "x"; when that field carries the
    // rollout key, the description is cut to "notes". With no "|", the whole description is the
    // field, and a stage found there empties it.
    const size_t fieldStart = last == std::string::npos ? 0 : last + 1;
    const std::string field = Trimmed(std::string_view(package.description).substr(fieldStart));
    if (field.starts_with(kRolloutKey)) {
        std::string fault;
        package.stage = parseRolloutStage(std::string_view(field).substr(kRolloutKey.size()), fault);
        // A malformed stage drops the whole package line rather than keeping it without a stage,
        // which would offer it to every clinic the line reaches.
        if (!package.stage) {
            faults.push_back({file, line.number, fault});
            return std::nullopt;
        }
        package.description.resize(last == std::string::npos ? 0 : last);
    }
    package.file = file;
    package.line = line.number;
    return package;
}

// Only the first fault is reported, and without its file: the parse* callers pass an empty file
// name.
void throwFirstFault(const std::vector<CatalogFault>& faults) {
    if (!faults.empty())
        throw CatalogError("line " + std::to_string(faults.front().line) + ": " + faults.front().reason);
}

// What each catalog file gave at its last reading, by its bytes: a file is read at every request
// (comparing its bytes tells every change, however quick), and parsed again only when they changed.
template <typename Parsed> class ParsedByBytes {
public:
    // The lookup and the store take the lock separately, so parsing, the slow part, runs outside
    // the mutex. Two callers with the same new bytes may both parse; the later store wins. Each
    // returns the object it built, which stays valid through its shared_ptr even after the entry
    // is replaced or the map is cleared.
    template <typename Parse>
    std::shared_ptr<const Parsed> get(const std::string& file, std::string&& bytes, Parse parse) {
        {
            const std::lock_guard lock(m_mutex);
            if (const auto found = m_known.find(file); found != m_known.end() && found->second.bytes == bytes)
                return found->second.parsed;
        }
        auto parsed = std::make_shared<const Parsed>(parse(std::string_view(bytes)));
        const std::lock_guard lock(m_mutex);
        // The map is cleared only when a file not yet known would grow it past the bound; a known
        // file just has its entry replaced.
        if (m_known.size() >= kMaxKnownFiles && !m_known.contains(file))
            m_known.clear();
        m_known[file] = {std::move(bytes), parsed};
        return parsed;
    }

private:
    // A catalog holds some thousands of client files; past this many, all are forgotten and parsed
    // again, so that memory stays flat.
    static constexpr size_t kMaxKnownFiles = 65536;
    struct Known {
        std::string bytes;
        std::shared_ptr<const Parsed> parsed;
    };
    std::mutex m_mutex;
    std::unordered_map<std::string, Known> m_known;
};

} // namespace

// One cache per file kind, since the two parse into different types; Catalog holds it by
// shared_ptr, so its copies share the parsed results.
class Catalog::ParsedFiles {
public:
    ParsedByBytes<ClientEntry> clients;
    ParsedByBytes<PackageList> packageLists;
};

std::string faultLine(const CatalogFault& fault) {
    if (fault.line == 0)
        return fault.file + ": " + fault.reason;
    return fault.file + ":" + std::to_string(fault.line) + ": " + fault.reason;
}

ClientEntry readClientFile(std::string_view bytes, const std::string& file) {
    ClientEntry entry;
    entry.file = file;
    // Keys are trimmed and lowered, but values are kept byte for byte, spaces included. A
    // single-valued key seen again replaces both its value and its line number. Statement lines
    // append to two parallel vectors, keeping settings.statements[i] and lines.statements[i]
    // together.
    for (const TextLine& line : textLines(bytes, file, entry.faults)) {
        const size_t equals = line.bytes.find('=');
        if (equals == std::string::npos) {
            entry.faults.push_back({file, line.number, "key=value expected"});
            continue;
        }
        const std::string key = lowerAscii(Trimmed(line.bytes.substr(0, equals)));
        std::string value = line.bytes.substr(equals + 1);
        if (key == "nom") {
            entry.settings.nom = std::move(value);
            entry.lines.nom = line.number;
        } else if (key == "escompte") {
            entry.settings.escompte = std::move(value);
            entry.lines.escompte = line.number;
        } else if (key == "id") {
            entry.settings.id = std::move(value);
            entry.lines.id = line.number;
        } else if (key == "statement") {
            entry.settings.statements.push_back(std::move(value));
            entry.lines.statements.push_back(line.number);
        } else if (key == "package") {
            // The text after "=" is a package line in itself, so "package=N|D|notes" is read as it
            // would be in packages.txt, with this client file's line number.
            if (auto package = packageLine(line, value, file, entry.faults))
                entry.packages.push_back(std::move(*package));
        } else {
            entry.faults.push_back({file, line.number, "unknown key " + key});
        }
    }
    return entry;
}

PackageList readPackageList(std::string_view bytes, const std::string& file) {
    PackageList list;
    for (const TextLine& line : textLines(bytes, file, list.faults))
        if (auto package = packageLine(line, line.bytes, file, list.faults))
            list.packages.push_back(std::move(*package));
    return list;
}

ClientEntry parseClientFile(std::string_view bytes) {
    // An empty file name leaves the faults, and the file of each package, empty.
    ClientEntry entry = readClientFile(bytes, {});
    throwFirstFault(entry.faults);
    return entry;
}

std::vector<PublishedPackage> parsePackageList(std::string_view bytes) {
    PackageList list = readPackageList(bytes, {});
    throwFirstFault(list.faults);
    return std::move(list.packages);
}

// Only the ID is set; every other setting keeps its default, and file stays empty, which marks
// this entry apart from one read from a file.
ClientEntry builtInClientEntry() {
    ClientEntry entry;
    entry.settings.id = "0";
    return entry;
}

Catalog::Catalog(fs::path root)
    : m_root(std::move(root)), m_packageFacts(std::make_shared<PackageFileFacts>()),
      m_parsed(std::make_shared<ParsedFiles>()) {}

ClientEntry Catalog::client(std::string_view code) const {
    return *sharedClient(code);
}

// The fallbacks run in order. A code that fails isPlainFileName never builds a path, so "../x"
// goes straight to the default. A plain code whose file is missing also falls back. A file that
// exists but cannot be read throws from readBytes instead of falling back. The built-in entry is
// built anew on each call and never cached.
std::shared_ptr<const ClientEntry> Catalog::sharedClient(std::string_view code) const {
    const auto read = [this](const std::string& file) -> std::shared_ptr<const ClientEntry> {
        auto bytes = readBytes(m_root / file);
        if (!bytes)
            return nullptr;
        return m_parsed->clients.get(file, std::move(*bytes),
                                     [&file](std::string_view text) { return readClientFile(text, file); });
    };
    if (isPlainFileName(code))
        if (auto entry = read("clients/" + std::string(code) + ".txt"))
            return entry;
    if (auto entry = read(kDefaultClientFile))
        return entry;
    return std::make_shared<const ClientEntry>(builtInClientEntry());
}

std::vector<std::string> Catalog::clientFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    // A directory error, when opening or while stepping, ends the listing quietly with what was
    // found so far; a missing clients folder gives an empty list.
    for (fs::directory_iterator it(m_root / "clients", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // size() > 4 leaves at least one character before ".txt". An entry that is_regular_file
        // cannot inspect counts as not regular, because the error code is taken instead of a
        // throw.
        if (isPlainFileName(name) && name.size() > 4 && name.ends_with(".txt") && it->is_regular_file(error))
            files.push_back("clients/" + name);
    }
    // Sorting gives byte order whatever order the directory yields.
    std::sort(files.begin(), files.end());
    return files;
}

ClientEntry Catalog::clientFile(const std::string& file) const {
    // Unlike sharedClient, a missing file is an error here and there is no fallback.
    auto bytes = readBytes(m_root / file);
    if (!bytes)
        throw CatalogError("cannot read " + (m_root / file).string());
    return *m_parsed->clients.get(file, std::move(*bytes),
                                  [&file](std::string_view text) { return readClientFile(text, file); });
}

PackageList Catalog::packageList() const {
    return *sharedPackageList();
}

std::shared_ptr<const PackageList> Catalog::sharedPackageList() const {
    auto bytes = readBytes(m_root / "packages.txt");
    // A missing packages.txt is not cached: each call builds a fresh empty list, and a file added
    // later is read on the next call.
    if (!bytes)
        return std::make_shared<const PackageList>();
    return m_parsed->packageLists.get("packages.txt", std::move(*bytes), [](std::string_view text) {
        return readPackageList(text, "packages.txt");
    });
}

std::optional<fs::path> Catalog::packageFile(std::string_view fileName) const {
    if (!isPackageFileName(fileName))
        return std::nullopt;
    fs::path path = m_root / "packages" / std::string(fileName);
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

std::optional<fs::path> Catalog::packagePath(std::string_view fileName) const {
    if (!isPackageFileName(fileName))
        return std::nullopt;
    return m_root / "packages" / std::string(fileName);
}

// stat follows links, so a link to a regular file counts. One call gives both the file kind and
// the size.
std::optional<std::uint64_t> Catalog::packageFileSize(std::string_view fileName) const {
    const auto path = packagePath(fileName);
    struct stat status {};
    if (!path || ::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

std::vector<std::string> Catalog::packageFileNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(m_root / "packages", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isPackageFileName(name) && it->is_regular_file(error))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Catalog::isPackageFileName(std::string_view fileName) {
    // ".zip" alone fails both the size test and the leading-dot test, while "a.zip" passes. The
    // extension test is case-sensitive, so "A.ZIP" is refused.
    return isPlainFileName(fileName) && fileName.size() > 4 && fileName.ends_with(".zip");
}

std::string Catalog::packageFileName(std::string_view packageName) {
    // Only ASCII letters are lowered; other Windows-1252 bytes pass unchanged.
    return lowerAscii(packageName) + ".zip";
}

} // namespace halvio::tools
