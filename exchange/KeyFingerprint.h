#pragma once
// The short name of a vendor public key that an updater's outcome carries and the vendor's console
// shows beside each clinic: the service compares it with the fingerprint of the key it signs with,
// so the vendor sees which clinics still run an updater without the new key before changing keys.

#include <string>
#include <string_view>

namespace halvio {

// Digits of the fingerprint: 64 bits tell a vendor's few keys apart, and stay readable in a table.
inline constexpr size_t kKeyFingerprintDigits = 16;

// The first kKeyFingerprintDigits lower-case hex digits of the SHA-256 of the raw 32-byte public key
// whose standard base64 is `base64Key`; "invalid" for a text that is no such key.
std::string keyFingerprint(std::string_view base64Key);

// The fingerprints of the comma-separated keys of `publicKeys` (the build's HALVIO_VENDOR_PUBLIC_KEY),
// comma-separated in the same order, or "unsigned" when there is none.
std::string keyFingerprints(std::string_view publicKeys);

} // namespace halvio
