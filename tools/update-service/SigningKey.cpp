#include "SigningKey.h"

#include "Crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace halvio::tools {

namespace crypto = platform::crypto;

namespace {
std::runtime_error fileError(const std::filesystem::path& file, const std::string& what) {
    return std::runtime_error(file.string() + ": " + what);
}

// The whole text is written or the file is removed: a half-written key is worse than none.
void writeNewFile(const std::filesystem::path& file, const std::string& text) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (errno == EEXIST)
            throw fileError(file, "exists already; a signing key is never overwritten (move it away "
                                  "first if it is really to be replaced)");
        throw fileError(file, std::strerror(errno));
    }
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    const int writeError = errno;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (written != static_cast<ssize_t>(text.size()) || !synced) {
        ::unlink(file.c_str());
        throw fileError(file, std::strerror(writeError ? writeError : EIO));
    }
}

// The folders made for a key: their owner alone may list, enter or change them.
constexpr mode_t kKeyFolderMode = 0700;

// Makes the folders of `folder` that are missing, outermost first. Folders that exist are left as
// they are. The mode is set again after mkdir, so that a umask cannot take the owner's own bits.
void makeKeyFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !std::filesystem::exists(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), kKeyFolderMode) != 0) {
            const int error = errno;
            // Made by someone else meanwhile: left as it is, like any folder that was there.
            if (error == EEXIST && std::filesystem::is_directory(*at))
                continue;
            throw fileError(*at, std::string("cannot make the key's folder: ") + std::strerror(error));
        }
        if (::chmod(at->c_str(), kKeyFolderMode) != 0)
            throw fileError(*at,
                            std::string("cannot make the key's folder private: ") + std::strerror(errno));
    }
}
} // namespace

std::string createSigningKey(const std::filesystem::path& privateFile) {
    makeKeyFolders(std::filesystem::absolute(privateFile).parent_path());
    const crypto::KeyPair pair = crypto::generateKeyPair();
    writeNewFile(privateFile, crypto::toBase64(pair.privateKey) + "\n");
    return crypto::toBase64(pair.publicKey);
}

std::string loadSigningKey(const std::filesystem::path& privateFile) {
    struct stat status {};
    if (::stat(privateFile.c_str(), &status) != 0)
        throw fileError(privateFile, std::strerror(errno));
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw fileError(privateFile, "others than its owner may read or change it; the signing key must "
                                     "be readable by its owner only (chmod 600)");
    std::ifstream in(privateFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string line = text.str();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const auto key = crypto::fromBase64(line);
    if (!in || !key || key->size() != crypto::kPrivateKeyBytes)
        throw fileError(privateFile, "holds no signing key (one line of base64, 32 bytes)");
    return *key;
}

std::string publicKeyText(const std::string& privateKey) {
    return crypto::toBase64(crypto::publicKeyOf(privateKey));
}

} // namespace halvio::tools
