#include "update/Signature.h"

#include <algorithm>
#include <vector>

#include "support/Base64.h"
#include "support/Crypto.h"

namespace launcher {
namespace {

namespace crypto = launcher::crypto;

// An Ed25519 private key as PKCS#8 (RFC 8410): the DER of the structure up to the 32 key bytes,
// which follow it. It is what launcher-pack and `openssl genpkey -algorithm ed25519` write.
constexpr uint8_t kPkcs8Prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                    0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr std::string_view kPemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kPemEnd = "-----END PRIVATE KEY-----";

// The decoded bytes when text is valid base64 of exactly N bytes. Texts far longer than that
// cannot be, whatever whitespace they hold, and are refused before decoding.
template <size_t N>
std::optional<std::array<uint8_t, N>> DecodeExactly(std::string_view text) {
    if (text.size() > 4 * N + 1024) {
        return std::nullopt;
    }
    auto bytes = DecodeBase64(text);
    if (!bytes || bytes->size() != N) {
        return std::nullopt;
    }
    std::array<uint8_t, N> exact;
    std::ranges::copy(*bytes, exact.begin());
    return exact;
}

// The private key of an unencrypted PKCS#8 PEM text of an Ed25519 key.
std::optional<crypto::Ed25519PrivateKey> ReadPrivateKeyPem(std::string_view pem) {
    const size_t begin = pem.find(kPemBegin);
    const size_t end = pem.find(kPemEnd);
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
        return std::nullopt;
    }
    const size_t bodyStart = begin + kPemBegin.size();
    auto der = DecodeExactly<sizeof kPkcs8Prefix + crypto::kEd25519KeySize>(
        pem.substr(bodyStart, end - bodyStart));
    if (!der || !std::equal(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix), der->begin())) {
        return std::nullopt;
    }
    crypto::Ed25519PrivateKey key;
    std::copy(der->begin() + sizeof kPkcs8Prefix, der->end(), key.begin());
    return key;
}

std::string PrivateKeyPem(const crypto::Ed25519PrivateKey& key) {
    std::vector<uint8_t> der(std::begin(kPkcs8Prefix), std::end(kPkcs8Prefix));
    der.insert(der.end(), key.begin(), key.end());
    // 48 bytes: one line of 64 characters.
    return std::string(kPemBegin) + "\n" + EncodeBase64(der) + "\n" + std::string(kPemEnd) + "\n";
}

}  // namespace

bool VerifySignature(std::string_view publicKeyBase64, std::string_view data,
                     std::string_view signatureBase64) {
    auto key = DecodeExactly<crypto::kEd25519KeySize>(publicKeyBase64);
    auto signature = DecodeExactly<crypto::kEd25519SignatureSize>(signatureBase64);
    return key && signature && crypto::Ed25519Verify(*key, data, *signature);
}

std::optional<SigningKeyPair> GenerateSigningKeyPair() {
    auto privateKey = crypto::Ed25519GenerateKey();
    auto publicKey = privateKey ? crypto::Ed25519DerivePublicKey(*privateKey) : std::nullopt;
    if (!publicKey) {
        return std::nullopt;
    }
    return SigningKeyPair{PrivateKeyPem(*privateKey), EncodeBase64(*publicKey)};
}

std::optional<std::string> SignData(std::string_view privateKeyPem, std::string_view data) {
    auto key = ReadPrivateKeyPem(privateKeyPem);
    auto signature = key ? crypto::Ed25519Sign(*key, data) : std::nullopt;
    if (!signature) {
        return std::nullopt;
    }
    return EncodeBase64(*signature);
}

}  // namespace launcher
