#pragma once

#include <optional>
#include <string>
#include <string_view>

// Ed25519 signatures of launcher updates. Public keys and signatures travel as base64 texts;
// whitespace in them (a final line break, say) is ignored.
namespace launcher {

// Whether signatureBase64 is a valid signature of data under publicKeyBase64. False as well for
// a key or signature that is not well-formed base64 of the right length.
bool VerifySignature(std::string_view publicKeyBase64, std::string_view data,
                     std::string_view signatureBase64);

struct SigningKeyPair {
    std::string privateKeyPem;    // PKCS#8, unencrypted
    std::string publicKeyBase64;  // the 32 raw key bytes
};

// A fresh key pair; nothing when the crypto library fails.
std::optional<SigningKeyPair> GenerateSigningKeyPair();

// The base64 signature of data; nothing when privateKeyPem is not an unencrypted Ed25519
// private key.
std::optional<std::string> SignData(std::string_view privateKeyPem, std::string_view data);

}  // namespace launcher
