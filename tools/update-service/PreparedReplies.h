#pragma once
// The replies the service has built, kept while what they come from is unchanged: the parsed client
// entry and package list (Catalog keeps one object per file's bytes), the packages the rollout stages
// leave in, and the identity (FileIdentity.h) of every offered package file. A report whose reply is
// kept costs a look at each offered file's identity, and its signature; any change in the catalog is
// seen at the next report. The part of packages.txt, the same in every clinic's reply, is kept apart
// too: a clinic's first reply is built from it and the clinic's own lines. Safe to use from several
// workers at once.

#include "Catalog.h"
#include "ClientReply.h"
#include "FileIdentity.h"
#include "ReplySigning.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvio::tools {

struct PreparedReply {
    ClientReply reply; // buildClientReply() of the entry and the list, the packages staged out left out
    // For a signed reply (a service with a signing key, a reply without faults): why a signed updater
    // would refuse it, or else its manifest.
    std::optional<std::string> signedSizeFault;
    // Made at the first signed report that asks for it, which reads the package files whose digest
    // is not kept yet: an unsigned report never waits for that. Empty without a signed form.
    const ReplyManifest& manifest() const;
    std::function<ReplyManifest()> makeManifest; // set when the reply is built

    // What it was built from.
    std::shared_ptr<const PackageList> common;
    std::shared_ptr<const ClientEntry> entry;
    std::vector<bool> commonOffered, entryOffered;
    // Each offered package's file under the catalog's packages/ (empty for a name that is no plain
    // file name, which has none), in order, and its identity as seen before the reply was built.
    std::vector<std::string> packageFiles;
    std::vector<std::optional<FileIdentity>> identities;
    std::size_t bytes = 0; // what it holds, roughly

private:
    mutable std::once_flag m_manifestMade;
    mutable ReplyManifest m_manifest;
};

class PreparedReplies {
public:
    // signed: build each reply's signed form too (a service with a signing key).
    PreparedReplies(const Catalog& catalog, bool withSignedForm);

    // The reply of `entry` with `common`, each package flagged false in its list's `offered`
    // (offeredUnderStages()) left out: the kept one when its sources are unchanged, else built now.
    std::shared_ptr<const PreparedReply> reply(const std::shared_ptr<const PackageList>& common,
                                               const std::vector<bool>& commonOffered,
                                               const std::shared_ptr<const ClientEntry>& entry,
                                               const std::vector<bool>& entryOffered);

    // Replies built since this object was made (a kept one builds none): what the tests look at.
    std::uint64_t built() const;

private:
    // The identity of each file, looked up in one opening of the packages folder.
    std::vector<std::optional<FileIdentity>> identitiesOf(const std::vector<std::string>& packageFiles) const;
    bool sameSources(const PreparedReply& kept, const std::shared_ptr<const PackageList>& common,
                     const std::vector<bool>& commonOffered, const std::shared_ptr<const ClientEntry>& entry,
                     const std::vector<bool>& entryOffered) const;
    std::shared_ptr<const PreparedReply> build(const std::shared_ptr<const PackageList>& common,
                                               const std::vector<bool>& commonOffered,
                                               const std::shared_ptr<const ClientEntry>& entry,
                                               const std::vector<bool>& entryOffered);

    // The reply of packages.txt's offered packages to the built-in entry, with what is needed to put
    // a clinic's own lines around it.
    struct CommonPart;
    std::shared_ptr<const CommonPart> commonPart(const std::shared_ptr<const PackageList>& common,
                                                 const std::vector<bool>& commonOffered,
                                                 const PackageList& offeredCommon,
                                                 const std::vector<std::optional<FileIdentity>>& identities);
    // The reply built from the common part and the clinic's own lines, or nothing when either has a
    // fault (or both offer one package): the whole reply is then built as one, which names the faults.
    bool composeReply(const std::shared_ptr<const CommonPart>& part, const ClientEntry& offeredEntry,
                      PreparedReply& prepared) const;

    const Catalog& m_catalog;
    const bool m_withSignedForm;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<const PreparedReply>> m_kept;
    std::deque<std::string> m_keptOrder; // oldest first, for the memory bound
    std::size_t m_keptBytes = 0;
    std::uint64_t m_built = 0;
    std::unordered_map<std::string, std::shared_ptr<const CommonPart>> m_commonParts; // by offered flags
};

} // namespace halvio::tools
