/*
 * Turns vendor public keys in base64 into short hex fingerprints: keyFingerprint decodes one
 * trimmed key, checks its byte length and hashes it, and keyFingerprints walks a comma-separated
 * list, skipping blank entries.
 */
#include "KeyFingerprint.h"

#include "Crypto.h"
#include "Fonction.h"
#include "SignedReply.h"

namespace halvio {

std::string keyFingerprint(std::string_view base64Key) {
    const auto key = platform::crypto::fromBase64(Trimmed(base64Key));
    if (!key || key->size() != platform::crypto::kPublicKeyBytes)
        return "invalid";
    return signedreply::lowerHex(platform::crypto::sha256(*key)).substr(0, kKeyFingerprintDigits);
}

std::string keyFingerprints(std::string_view publicKeys) {
    std::string out;
    while (!Trimmed(publicKeys).empty()) {
        const size_t comma = publicKeys.find(',');
        const std::string_view one = publicKeys.substr(0, comma);
        if (!Trimmed(one).empty())
            out += (out.empty() ? "" : ",") + keyFingerprint(one);
        if (comma == std::string_view::npos)
            break;
        publicKeys.remove_prefix(comma + 1);
    }
    // A list of only blanks and commas gives "unsigned", while a key that does not decode gives
    // "invalid" at its place in the list.
    return out.empty() ? "unsigned" : out;
}

} // namespace halvio
