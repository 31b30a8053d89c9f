#include "ClientReply.h"

#include "DateTime.h"
#include "Fonction.h"
#include "ReplyGrammar.h"
#include "TextLines.h"
#include "Windows1252.h"

#include <unordered_map>

namespace halvio::tools {

namespace fs = std::filesystem;

namespace {

// The updater's own check of a whole reply: the service refuses exactly what the updater refuses.
std::optional<std::string> refusal(const std::string& body) {
    return replyFault(splitLines(body));
}

std::string refusalReason(const std::string& updaterMessage) {
    return "the updater refuses the reply: " + utf8FromCp1252(updaterMessage);
}

// replyFault names the first reason only, and not the catalog line behind it. Each setting, statement
// and package is put alone into a reply that the updater applies (the built-in entry's settings);
// one that is refused there is the culprit. A refusal that no single part explains (one of the whole
// reply) is given to the entry's file.
void locateRefusal(const ClientEntry& entry, const std::vector<PublishedPackage>& published,
                   const std::vector<OfferedPackage>& offered, const std::string& updaterMessage,
                   std::vector<CatalogFault>& faults) {
    const std::string entryFile = entry.file.empty() ? "(built-in client entry)" : entry.file;
    const ReplySettings neutral = builtInClientEntry().settings;
    const size_t before = faults.size();
    auto probe = [&](const ReplySettings& settings, const std::vector<OfferedPackage>& packages,
                     const std::string& file, size_t line) {
        if (const auto message = refusal(buildPackageListReply(settings, packages)))
            faults.push_back({file, line, refusalReason(*message)});
    };
    ReplySettings one = neutral;
    one.nom = entry.settings.nom;
    probe(one, {}, entryFile, entry.lines.nom);
    one = neutral;
    one.escompte = entry.settings.escompte;
    probe(one, {}, entryFile, entry.lines.escompte);
    one = neutral;
    one.id = entry.settings.id;
    probe(one, {}, entryFile, entry.lines.id);
    for (size_t i = 0; i < entry.settings.statements.size(); ++i) {
        one = neutral;
        one.statements = {entry.settings.statements[i]};
        probe(one, {}, entryFile, entry.lines.statements[i]);
    }
    for (size_t i = 0; i < offered.size(); ++i)
        probe(neutral, {offered[i]}, published[i].file, published[i].line);
    if (faults.size() == before)
        faults.push_back({entryFile, 0, refusalReason(updaterMessage)});
}

// A package offered twice: in packages.txt and in the client's file (with another date), twice in
// one file, or under names that differ in letter case or blanks only, which are one package file.
// The updaters already in the clinics fetch and install every line, so a script would run twice in
// one run; the later line is the fault, naming the earlier one.
void findRepeatedPackages(const std::vector<PublishedPackage>& published, std::vector<CatalogFault>& faults) {
    // Each file name with the first line that offers it: one pass, as a catalog lists hundreds.
    std::unordered_map<std::string, size_t> firstLine;
    for (size_t i = 0; i < published.size(); ++i) {
        const std::string fileName = Catalog::packageFileName(Trimmed(published[i].name));
        const auto [found, first] = firstLine.try_emplace(fileName, i);
        if (first)
            continue;
        const PublishedPackage& earlier = published[found->second];
        faults.push_back({published[i].file, published[i].line,
                          "the package " + utf8FromCp1252(Trimmed(published[i].name)) +
                              " is offered twice (also at " + earlier.file + ":" +
                              std::to_string(earlier.line) + ", both packages/" + fileName +
                              "): an updater would install it twice in one run"});
    }
}

} // namespace

bool isPublicationDate(std::string_view text) {
    constexpr std::string_view kForm = "dddd.dd.dd dd:dd:dd";
    const std::string date = ReplaceAll(text, "/", ".");
    if (date.size() != kForm.size())
        return false;
    for (size_t i = 0; i < kForm.size(); ++i) {
        const bool fits = kForm[i] == 'd' ? date[i] >= '0' && date[i] <= '9' : date[i] == kForm[i];
        if (!fits)
            return false;
    }
    return parseDateTime(date).has_value();
}

ClientReply buildClientReply(const Catalog& catalog, const ClientEntry& entry, const PackageList& common) {
    ClientReply reply;
    reply.faults = common.faults;
    reply.faults.insert(reply.faults.end(), entry.faults.begin(), entry.faults.end());

    std::vector<PublishedPackage> published = common.packages;
    published.insert(published.end(), entry.packages.begin(), entry.packages.end());
    std::vector<OfferedPackage> offered;
    for (const PublishedPackage& package : published) {
        if (!isPublicationDate(package.date))
            reply.faults.push_back({package.file, package.line,
                                    "the date \"" + utf8FromCp1252(package.date) +
                                        "\" is not yyyy.mm.dd hh:nn:ss, the form the updater compares"});
        OfferedPackage offer{package.name, package.date, package.description, 0};
        const std::string fileName = Catalog::packageFileName(package.name);
        if (const auto size = catalog.packageFileSize(fileName))
            offer.size = *size;
        else
            reply.missingFiles.push_back(
                {fileName, {package.file, package.line, "no package file packages/" + fileName}});
        offered.push_back(std::move(offer));
    }

    findRepeatedPackages(published, reply.faults);

    reply.body = buildPackageListReply(entry.settings, offered);
    if (const auto message = refusal(reply.body))
        locateRefusal(entry, published, offered, *message, reply.faults);
    reply.offered = std::move(offered);
    return reply;
}

} // namespace halvio::tools
