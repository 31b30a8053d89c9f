#include "PreparedReplies.h"

#include "Crypto.h"
#include "FileDescriptor.h"
#include "Fonction.h"
#include "SignedReply.h"

#include <fcntl.h>

#include <unordered_set>

namespace halvio::tools {

namespace {

// What the kept replies may hold together: a reply offering 700 packages holds some 250 KB with its
// signed form, so this keeps some 250 clinics' replies; past it, the oldest kept is forgotten.
constexpr std::size_t kMaxKeptBytes = 64u << 20;
// The common parts kept, one per set of packages the rollout stages leave in (a few per catalog);
// past this many, all are forgotten.
constexpr std::size_t kMaxCommonParts = 16;

std::string flagsText(const std::vector<bool>& flags) {
    std::string text;
    for (const bool flag : flags)
        text += flag ? '1' : '0';
    return text;
}

// The packages of `packages` flagged in `offered`, in order.
std::vector<PublishedPackage> flagged(const std::vector<PublishedPackage>& packages,
                                      const std::vector<bool>& offered) {
    std::vector<PublishedPackage> kept;
    for (size_t i = 0; i < packages.size(); ++i)
        if (i >= offered.size() || offered[i])
            kept.push_back(packages[i]);
    return kept;
}

std::string keyOf(const ClientEntry& entry, const std::vector<bool>& commonOffered,
                  const std::vector<bool>& entryOffered) {
    return entry.file + '\n' + flagsText(commonOffered) + '\n' + flagsText(entryOffered);
}

// Where the package lines of a reply start: after its settings and statement lines, which hold no
// line break (a catalog line holds none).
std::size_t packageLinesStart(const std::string& body) {
    const std::size_t first = body.find("\r\n");
    return body.find("\r\n", first + 2) + 2;
}

} // namespace

struct PreparedReplies::CommonPart {
    std::shared_ptr<const PackageList> common;
    std::vector<bool> offered;
    std::vector<std::optional<FileIdentity>> identities;
    ClientReply reply;                         // to the built-in entry
    std::string packageLines;                  // reply.body's package lines
    std::unordered_set<std::string> fileNames; // the package files it offers
    // Its manifest's text, for a signed reply without faults: made at the first signed report.
    const std::string& manifest(const Catalog& catalog) const {
        std::call_once(manifestMade, [&] { manifestText = replyManifest(catalog, reply.offered).text; });
        return manifestText;
    }
    mutable std::once_flag manifestMade;
    mutable std::string manifestText;
};

const ReplyManifest& PreparedReply::manifest() const {
    std::call_once(m_manifestMade, [this] {
        if (makeManifest)
            m_manifest = makeManifest();
    });
    return m_manifest;
}

PreparedReplies::PreparedReplies(const Catalog& catalog, bool withSignedForm)
    : m_catalog(catalog), m_withSignedForm(withSignedForm) {}

std::vector<std::optional<FileIdentity>>
PreparedReplies::identitiesOf(const std::vector<std::string>& packageFiles) const {
    std::vector<std::optional<FileIdentity>> identities(packageFiles.size());
    const platform::FileDescriptor folder(
        ::open((m_catalog.root() / "packages").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return identities;
    for (size_t i = 0; i < packageFiles.size(); ++i)
        if (!packageFiles[i].empty())
            identities[i] = fileIdentityAt(folder.get(), packageFiles[i].c_str());
    return identities;
}

bool PreparedReplies::sameSources(const PreparedReply& kept, const std::shared_ptr<const PackageList>& common,
                                  const std::vector<bool>& commonOffered,
                                  const std::shared_ptr<const ClientEntry>& entry,
                                  const std::vector<bool>& entryOffered) const {
    return kept.common == common && kept.entry == entry && kept.commonOffered == commonOffered &&
           kept.entryOffered == entryOffered && identitiesOf(kept.packageFiles) == kept.identities;
}

std::shared_ptr<const PreparedReply> PreparedReplies::reply(const std::shared_ptr<const PackageList>& common,
                                                            const std::vector<bool>& commonOffered,
                                                            const std::shared_ptr<const ClientEntry>& entry,
                                                            const std::vector<bool>& entryOffered) {
    const std::string key = keyOf(*entry, commonOffered, entryOffered);
    std::shared_ptr<const PreparedReply> kept;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_kept.find(key); found != m_kept.end())
            kept = found->second;
    }
    if (kept && sameSources(*kept, common, commonOffered, entry, entryOffered))
        return kept;

    std::shared_ptr<const PreparedReply> built = build(common, commonOffered, entry, entryOffered);
    const std::lock_guard lock(m_mutex);
    ++m_built;
    if (built->bytes > kMaxKeptBytes)
        return built;
    if (const auto found = m_kept.find(key); found != m_kept.end()) {
        m_keptBytes -= found->second->bytes;
        found->second = built;
    } else {
        m_kept.emplace(key, built);
        m_keptOrder.push_back(key);
    }
    m_keptBytes += built->bytes;
    while (m_keptBytes > kMaxKeptBytes && !m_keptOrder.empty()) {
        const auto oldest = m_kept.find(m_keptOrder.front());
        m_keptBytes -= oldest->second->bytes;
        m_kept.erase(oldest);
        m_keptOrder.pop_front();
    }
    return built;
}

std::shared_ptr<const PreparedReply> PreparedReplies::build(const std::shared_ptr<const PackageList>& common,
                                                            const std::vector<bool>& commonOffered,
                                                            const std::shared_ptr<const ClientEntry>& entry,
                                                            const std::vector<bool>& entryOffered) {
    auto prepared = std::make_shared<PreparedReply>();
    prepared->common = common;
    prepared->entry = entry;
    prepared->commonOffered = commonOffered;
    prepared->entryOffered = entryOffered;

    PackageList offeredCommon;
    offeredCommon.packages = flagged(common->packages, commonOffered);
    offeredCommon.faults = common->faults;
    ClientEntry offeredEntry = *entry;
    offeredEntry.packages = flagged(entry->packages, entryOffered);

    // The identities are taken before the files are looked at for the reply: a file that changes
    // meanwhile has another identity at the next report, which builds the reply again.
    for (const auto* packages : {&offeredCommon.packages, &offeredEntry.packages})
        for (const PublishedPackage& package : *packages) {
            const std::string fileName = Catalog::packageFileName(package.name);
            prepared->packageFiles.push_back(Catalog::isPackageFileName(fileName) ? fileName : std::string());
        }
    prepared->identities = identitiesOf(prepared->packageFiles);

    const auto part = commonPart(
        common, commonOffered, offeredCommon,
        {prepared->identities.begin(), prepared->identities.begin() + offeredCommon.packages.size()});
    if (!composeReply(part, offeredEntry, *prepared)) {
        prepared->reply = buildClientReply(m_catalog, offeredEntry, offeredCommon);
        if (m_withSignedForm && prepared->reply.faults.empty()) {
            prepared->signedSizeFault = signedReplySizeFault(prepared->reply.offered);
            if (!prepared->signedSizeFault)
                prepared->makeManifest = [&catalog = m_catalog, offered = prepared->reply.offered] {
                    return replyManifest(catalog, offered);
                };
        }
    }
    // A manifest line is some 90 bytes, its header 4/3 of it.
    prepared->bytes = sizeof(PreparedReply) + prepared->reply.body.size() * 2 +
                      (prepared->makeManifest ? prepared->reply.offered.size() * 210 : 0);
    for (const std::string& file : prepared->packageFiles)
        prepared->bytes += file.size() + sizeof(std::optional<FileIdentity>) + sizeof(std::string);
    return prepared;
}

std::shared_ptr<const PreparedReplies::CommonPart>
PreparedReplies::commonPart(const std::shared_ptr<const PackageList>& common,
                            const std::vector<bool>& commonOffered, const PackageList& offeredCommon,
                            const std::vector<std::optional<FileIdentity>>& identities) {
    const std::string key = flagsText(commonOffered);
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_commonParts.find(key); found != m_commonParts.end() &&
                                                        found->second->common == common &&
                                                        found->second->identities == identities)
            return found->second;
    }
    auto part = std::make_shared<CommonPart>();
    part->common = common;
    part->offered = commonOffered;
    part->identities = identities;
    part->reply = buildClientReply(m_catalog, builtInClientEntry(), offeredCommon);
    part->packageLines = part->reply.body.substr(packageLinesStart(part->reply.body));
    for (const PublishedPackage& package : offeredCommon.packages)
        part->fileNames.insert(Catalog::packageFileName(Trimmed(package.name)));
    const std::lock_guard lock(m_mutex);
    if (m_commonParts.size() >= kMaxCommonParts && !m_commonParts.contains(key))
        m_commonParts.clear();
    m_commonParts[key] = part;
    return part;
}

bool PreparedReplies::composeReply(const std::shared_ptr<const CommonPart>& part,
                                   const ClientEntry& offeredEntry, PreparedReply& prepared) const {
    if (!part->reply.faults.empty() || !offeredEntry.faults.empty())
        return false;
    for (const PublishedPackage& package : offeredEntry.packages)
        if (part->fileNames.contains(Catalog::packageFileName(Trimmed(package.name))))
            return false;
    // The updater checks a reply line by line (replyFault): a reply made of lines it accepts, in a
    // reply of the built-in entry and in one of the clinic's own, is one it accepts.
    ClientReply own = buildClientReply(m_catalog, offeredEntry, PackageList{});
    if (!own.faults.empty())
        return false;
    ClientReply& reply = prepared.reply;
    const std::size_t ownLines = packageLinesStart(own.body);
    reply.body = own.body.substr(0, ownLines) + part->packageLines + own.body.substr(ownLines);
    reply.missingFiles = part->reply.missingFiles;
    reply.missingFiles.insert(reply.missingFiles.end(), own.missingFiles.begin(), own.missingFiles.end());
    reply.offered = part->reply.offered;
    reply.offered.insert(reply.offered.end(), own.offered.begin(), own.offered.end());
    if (m_withSignedForm) {
        prepared.signedSizeFault = signedReplySizeFault(reply.offered);
        // No name is offered twice: the manifest is the common part's, then the clinic's lines.
        if (!prepared.signedSizeFault)
            prepared.makeManifest = [&catalog = m_catalog, part = part, own = std::move(own.offered)] {
                ReplyManifest manifest;
                manifest.text = part->manifest(catalog) + replyManifest(catalog, own).text;
                manifest.header = platform::crypto::toBase64(manifest.text);
                return manifest;
            };
    }
    return true;
}

std::uint64_t PreparedReplies::built() const {
    const std::lock_guard lock(m_mutex);
    return m_built;
}

} // namespace halvio::tools
