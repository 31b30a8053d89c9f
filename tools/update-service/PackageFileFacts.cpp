#include "PackageFileFacts.h"

#include "ConnectionSecrets.h"
#include "Crypto.h"
#include "Windows1252.h"
#include "ZipReader.h"

#include <fstream>
#include <stdexcept>

namespace halvio::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadChunk = 1u << 20;

// A catalog holds some thousands of package files; past this many paths (files published and
// withdrawn over years) the facts are forgotten and read again, so that memory stays flat.
constexpr std::size_t kMaxKnownFiles = 65536;

} // namespace

PackageFileFacts::Known& PackageFileFacts::knownAs(const std::string& path, const Identity& identity) {
    if (m_known.size() >= kMaxKnownFiles && !m_known.contains(path))
        m_known.clear();
    Known& known = m_known[path];
    if (!(known.identity == identity))
        known = Known{identity, std::nullopt, std::nullopt};
    return known;
}

std::optional<PackageFileFacts::Digest> PackageFileFacts::digest(const fs::path& path) {
    const auto before = fileIdentity(path.c_str());
    if (!before)
        return std::nullopt;
    {
        const std::lock_guard lock(m_mutex);
        if (const Known& known = knownAs(path.string(), *before); known.digest)
            return *known.digest;
    }
    // Read outside the lock: other workers go on with other files meanwhile.
    Digest digest;
    platform::crypto::Sha256 sha;
    std::ifstream in(path, std::ios::binary);
    std::string chunk(kReadChunk, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        sha.add(std::string_view(chunk).substr(0, count));
        digest.length += count;
    }
    if (!in.eof())
        throw std::runtime_error("cannot read " + path.string());
    digest.sha256 = sha.finish();
    // Kept only when the file did not change while it was read: the digest is then the identity's.
    const auto after = fileIdentity(path.c_str());
    const std::lock_guard lock(m_mutex);
    ++m_filesRead;
    if (after && *after == *before && after->size == digest.length)
        knownAs(path.string(), *after).digest = digest;
    return digest;
}

std::optional<std::string> PackageFileFacts::archiveFault(const fs::path& path) {
    const auto before = fileIdentity(path.c_str());
    if (!before)
        return "cannot be read as a file";
    {
        const std::lock_guard lock(m_mutex);
        if (const Known& known = knownAs(path.string(), *before); known.archiveFault)
            return *known.archiveFault;
    }
    // What the updater does with a package file it fetched: open it, take its first entry, inflate
    // and decrypt it whole with the package password, and check it against its CRC and size.
    std::optional<std::string> fault;
    try {
        platform::ZipReader reader;
        reader.setPassword(secrets::kPackagePassword);
        reader.open(path.string());
        reader.extractFirst();
    } catch (const std::exception& error) {
        // The reader names the file first: the fault's line names it already.
        std::string reason = error.what();
        if (const std::string named = path.string() + ": "; reason.starts_with(named))
            reason.erase(0, named.size());
        fault = "the updater would refuse it: " + utf8FromCp1252(reason);
    }
    const auto after = fileIdentity(path.c_str());
    const std::lock_guard lock(m_mutex);
    ++m_filesRead;
    if (after && *after == *before)
        knownAs(path.string(), *after).archiveFault = fault;
    return fault;
}

std::uint64_t PackageFileFacts::filesRead() const {
    const std::lock_guard lock(m_mutex);
    return m_filesRead;
}

} // namespace halvio::tools
