#include "PreparedReplies.h"

#include "FileDescriptor.h"

#include <fcntl.h>

namespace halvio::tools {

namespace {

// What the kept replies may hold together: a reply offering 700 packages holds some 250 KB with its
// signed form, so this keeps some 250 clinics' replies; past it, the oldest kept is forgotten.
constexpr std::size_t kMaxKeptBytes = 64u << 20;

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
    std::string key = entry.file + '\n';
    for (const bool offered : commonOffered)
        key += offered ? '1' : '0';
    key += '\n';
    for (const bool offered : entryOffered)
        key += offered ? '1' : '0';
    return key;
}

} // namespace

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
                                                            const std::vector<bool>& entryOffered) const {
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
            prepared->packageFiles.push_back(m_catalog.packagePath(fileName) ? fileName : std::string());
        }
    prepared->identities = identitiesOf(prepared->packageFiles);

    prepared->reply = buildClientReply(m_catalog, offeredEntry, offeredCommon);
    if (m_withSignedForm && prepared->reply.faults.empty()) {
        prepared->signedSizeFault = signedReplySizeFault(prepared->reply.offered);
        if (!prepared->signedSizeFault)
            prepared->manifest = replyManifest(m_catalog, prepared->reply.offered);
    }
    prepared->bytes = sizeof(PreparedReply) + prepared->reply.body.size() * 2 +
                      prepared->manifest.text.size() + prepared->manifest.header.size();
    for (const std::string& file : prepared->packageFiles)
        prepared->bytes += file.size() + sizeof(std::optional<FileIdentity>) + sizeof(std::string);
    return prepared;
}

std::uint64_t PreparedReplies::built() const {
    const std::lock_guard lock(m_mutex);
    return m_built;
}

} // namespace halvio::tools
