// libsodium as built for the program: the published test vectors of Ed25519 (RFC 8032, section 7.1)
// and SHA-256 (FIPS 180-2), and a signature that a changed message or key no longer verifies.
#include "Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace halvio::platform::crypto;

namespace {

// Takes two hex digits at a time through std::stoi in base 16, so "ab" gives one byte of value
// 0xab. A lone trailing digit is dropped by the i + 1 < size test, and an empty text gives no
// bytes, which is how an empty message is written in the table.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Every part is kept as hex text and decoded only where it is used, so one row holds the keys, the
// message and the signature together.
struct SignatureVector {
    const char* privateKey;
    const char* publicKey;
    const char* message;
    const char* signature;
};

} // namespace

TEST(CryptoVectors, Ed25519SignsAndVerifiesAsPublished) {
    const SignatureVector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25"
         "bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387"
         "b2eaeb4302aeeb00d291612bb0c00"},
    };
    // For each row, the public key must come from the private key alone, and signing must give
    // exactly the listed bytes. That signature must verify, and must fail once one byte is added
    // to the message.
    for (const SignatureVector& v : vectors) {
        SCOPED_TRACE(v.publicKey);
        const std::string privateKey = fromHex(v.privateKey);
        const std::string message = fromHex(v.message);
        EXPECT_EQ(publicKeyOf(privateKey), fromHex(v.publicKey));
        EXPECT_EQ(sign(message, privateKey), fromHex(v.signature));
        EXPECT_TRUE(verify(fromHex(v.signature), message, fromHex(v.publicKey)));
        EXPECT_FALSE(verify(fromHex(v.signature), message + "x", fromHex(v.publicKey)));
    }
}

TEST(CryptoVectors, Sha256DigestsAsPublished) {
    EXPECT_EQ(sha256("abc"), fromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(sha256(""), fromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // Feeding "a" and then "bc" must give the same digest as hashing "abc" at once, so how the
    // input is split has no effect on the result.
    Sha256 pieces;
    pieces.add("a");
    pieces.add("bc");
    EXPECT_EQ(pieces.finish(), sha256("abc"));
}

TEST(CryptoVectors, AFreshKeyPairSignsForItselfOnly) {
    const KeyPair mine = generateKeyPair();
    const KeyPair other = generateKeyPair();
    // ASSERT rather than EXPECT, so the comparisons below never run on a key of the wrong length.
    ASSERT_EQ(mine.publicKey.size(), kPublicKeyBytes);
    EXPECT_NE(mine.publicKey, other.publicKey);
    const std::string signature = sign("HALVIO|2004.05.12 10:22:33", mine.privateKey);
    EXPECT_TRUE(verify(signature, "HALVIO|2004.05.12 10:22:33", mine.publicKey));
    EXPECT_FALSE(verify(signature, "HALVIO|2004.05.12 10:22:33", other.publicKey));
    EXPECT_EQ(randomBytes(32).size(), 32u);
    // Two separate draws of 32 bytes are expected to differ; a source that returned fixed bytes
    // would fail here.
    EXPECT_NE(randomBytes(32), randomBytes(32));
}
