/*
 * Checks a downloaded package file against the signed manifest entries. PackageFileDigest counts
 * the length and, only in signed mode, hashes the bytes as they arrive. verifyWholePackageFile
 * checks the length the server announced, then calls verifyPackageFile, which compares length and
 * SHA-256 with the entry of the same name. finish() spends the hash, so each restart() allows a
 * single check.
 */
#include "PackageVerification.h"

#include "Crypto.h"
#include "Fonction.h"
#include "Model.h"
#include "RunContext.h"
#include "Windows1252.h"

#include <stdexcept>

namespace halvio {

std::optional<std::string> packageFileFault(const std::vector<signedreply::ManifestEntry>& signedPackages,
                                            std::string_view nom, std::size_t length,
                                            std::string_view sha256) {
    const std::string name = Trimmed(nom);
    const std::string shown = fr("Le fichier du paquet ") + name;
    // The first entry whose trimmed name matches decides the result, and any later duplicate is
    // never looked at. When no name matches, the loop falls through to the refusal below.
    for (const auto& entry : signedPackages) {
        if (Trimmed(entry.name) != name)
            continue;
        // The length is compared before the hash, so a size mismatch reports both byte counts
        // instead of a bare mismatch.
        if (length != entry.length)
            return shown + fr(" a ") + std::to_string(length) + fr(" octets au lieu des ") +
                   std::to_string(entry.length) + fr(" octets signés : il est refusé.");
        if (sha256 != entry.sha256)
            return shown + fr(" ne correspond pas à son empreinte SHA-256 signée : il est refusé.");
        return std::nullopt;
    }
    return shown + fr(" n'a pas d'empreinte signée : il est refusé.");
}

// Signed mode is fixed at construction by whether run.signedPackages exists. restart() then
// creates a fresh Sha256 only in that mode.
PackageFileDigest::PackageFileDigest(const RunContext& run) : m_wanted(run.signedPackages.has_value()) {
    restart();
}

void PackageFileDigest::restart() {
    m_length = 0;
    m_sha256.reset();
    if (m_wanted)
        m_sha256.emplace();
}

void PackageFileDigest::add(std::string_view bytes) {
    m_length += bytes.size();
    if (m_sha256)
        m_sha256->add(bytes);
}

// This lets bytes kept on the disk from a cut download be counted without reading them back. A
// hashed digest cannot accept them, because their content would be missing from the SHA-256.
void PackageFileDigest::addCount(std::size_t count) {
    if (m_sha256)
        throw std::logic_error("PackageFileDigest: the bytes of a signed package file must be hashed");
    m_length += count;
}

std::string PackageFileDigest::finish() {
    return m_sha256 ? m_sha256->finish() : std::string();
}

void verifyPackageFile(RunContext& run, std::string_view nom, PackageFileDigest& file) {
    if (!run.signedPackages)
        return;
    if (const auto fault = packageFileFault(*run.signedPackages, nom, file.length(), file.finish())) {
        run.model.log(*fault);
        throw PackageVerificationError(*fault);
    }
    run.model.log(fr("Paquet ") + Trimmed(nom) + fr(" vérifié : longueur et empreinte SHA-256 signées."));
}

} // namespace halvio

namespace halvio {

void verifyWholePackageFile(RunContext& run, std::string_view nom, PackageFileDigest& file,
                            std::optional<std::uint64_t> announcedLength) {
    // Kept and new bytes are judged together: 400 kept plus 500 received against an announced 1000
    // fails here, before any hash is finished.
    if (announcedLength && file.length() != *announcedLength) {
        const std::string fault = fr("Le fichier du paquet ") + Trimmed(nom) + fr(" a ") +
                                  std::to_string(file.length()) + fr(" octets au lieu des ") +
                                  std::to_string(*announcedLength) + fr(" octets annoncés : il est refusé.");
        run.model.log(fault);
        throw PackageVerificationError(fault);
    }
    verifyPackageFile(run, nom, file);
}

} // namespace halvio
