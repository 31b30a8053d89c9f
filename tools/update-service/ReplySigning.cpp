/*
 * Builds the signed form of a package list reply. listedOnce cuts the offered packages down to one
 * entry per name. manifestBytes works out the manifest's size from names and sizes without reading
 * any file, and signedReplySizeFault checks that size against the largest manifest a signed
 * updater accepts. replyManifest reads each listed file's digest through the catalog. requestNonce
 * decides whether a reply is signed at all, and signedReplyHeaders signs the nonce, body and
 * manifest text together, so the manifest it is given must be the one whose header goes out.
 */
#include "ReplySigning.h"

#include "Catalog.h"
#include "Crypto.h"
#include "PackageFileFacts.h"
#include "SignedReply.h"

#include <set>
#include <stdexcept>

namespace halvio::tools {

namespace crypto = platform::crypto;

namespace {

// If the catalog maps the name to no path, or no digest can be read for that path, the entry gets
// length 0 and the SHA-256 of no bytes, so the name is still listed.
signedreply::ManifestEntry digestOf(const Catalog& catalog, const std::string& name) {
    signedreply::ManifestEntry entry{name, 0, {}};
    // A name that is no plain file name has no file (Catalog::packageFile()).
    std::optional<PackageFileFacts::Digest> digest;
    if (const auto path = catalog.packagePath(Catalog::packageFileName(name)))
        digest = catalog.packageFacts().digest(*path);
    if (digest) {
        entry.length = digest->length;
        entry.sha256 = digest->sha256;
    } else {
        entry.sha256 = crypto::Sha256().finish();
    }
    return entry;
}

// A name offered twice (to every client and to this one) is one file: listed once.
std::vector<const OfferedPackage*> listedOnce(const std::vector<OfferedPackage>& offered) {
    // The pointers point into `offered`, which must outlive the returned vector. Order follows
    // `offered`, and for a repeated name the first package is the one kept.
    std::vector<const OfferedPackage*> listed;
    std::set<std::string> names;
    for (const OfferedPackage& package : offered)
        if (names.insert(package.name).second)
            listed.push_back(&package);
    return listed;
}

} // namespace

std::size_t manifestBytes(const std::vector<OfferedPackage>& offered) {
    std::vector<signedreply::ManifestEntry> entries;
    // The 32 zero bytes have the width of any SHA-256 digest, so the size needs no file read; each
    // entry's length is the package's offered size.
    for (const OfferedPackage* package : listedOnce(offered))
        entries.push_back({package->name, package->size, std::string(32, '\0')});
    return signedreply::manifestText(entries).size();
}

std::optional<std::string> signedReplySizeFault(const std::vector<OfferedPackage>& offered) {
    const std::size_t bytes = manifestBytes(offered);
    if (bytes <= signedreply::kMaxManifestBytes)
        return std::nullopt;
    return "a signed reply would list " + std::to_string(listedOnce(offered).size()) +
           " packages in a manifest of " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(signedreply::kMaxManifestBytes) +
           " a signed updater accepts: it would refuse every reply; offer fewer packages (withdraw those "
           "every clinic has installed)";
}

std::optional<std::string> requestNonce(const std::optional<std::string>& headerValue) {
    if (!headerValue)
        return std::nullopt;
    auto nonce = crypto::fromBase64(*headerValue);
    // A header that is present but not base64, or that decodes to any length other than
    // kNonceBytes, gives no nonce, the same as an absent header.
    if (!nonce || nonce->size() != signedreply::kNonceBytes)
        return std::nullopt;
    return nonce;
}

ReplyManifest replyManifest(const Catalog& catalog, const std::vector<OfferedPackage>& offered) {
    std::vector<signedreply::ManifestEntry> entries;
    for (const OfferedPackage* package : listedOnce(offered))
        entries.push_back(digestOf(catalog, package->name));
    ReplyManifest manifest;
    manifest.text = signedreply::manifestText(entries);
    manifest.header = crypto::toBase64(manifest.text);
    return manifest;
}

std::vector<std::pair<std::string, std::string>> signedReplyHeaders(const ReplyManifest& manifest,
                                                                    std::string_view nonce,
                                                                    std::string_view body,
                                                                    const std::string& privateKey) {
    const std::string signature =
        crypto::sign(signedreply::signedMessage(nonce, body, manifest.text), privateKey);
    return {{signedreply::kManifestHeader, manifest.header},
            {signedreply::kSignatureHeader, crypto::toBase64(signature)}};
}

} // namespace halvio::tools
