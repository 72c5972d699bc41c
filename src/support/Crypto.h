#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The cryptography the launcher needs: SHA-1 (the WebSocket handshake) and Ed25519 signatures
// (RFC 8032; signed launcher updates). One of two libraries implements it, as the build chooses
// (LAUNCHER_CRYPTO): OpenSSL's libcrypto, or libgcrypt (the Windows build). Every function may
// be called from any thread.
namespace launcher::crypto {

inline constexpr size_t kSha1Size = 20;
using Sha1Digest = std::array<uint8_t, kSha1Size>;

// Nothing when the library fails.
std::optional<Sha1Digest> Sha1(std::string_view data);

// RFC 8032's keys and signatures as bytes: the private key is the 32-byte secret the key pair
// is derived from.
inline constexpr size_t kEd25519KeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;
using Ed25519PublicKey = std::array<uint8_t, kEd25519KeySize>;
using Ed25519PrivateKey = std::array<uint8_t, kEd25519KeySize>;
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureSize>;

// Whether signature is a valid signature of message under publicKey.
bool Ed25519Verify(const Ed25519PublicKey& publicKey, std::string_view message,
                   const Ed25519Signature& signature);

// A private key from the library's strong random source; nothing when the library fails.
std::optional<Ed25519PrivateKey> Ed25519GenerateKey();

std::optional<Ed25519PublicKey> Ed25519DerivePublicKey(const Ed25519PrivateKey& privateKey);

std::optional<Ed25519Signature> Ed25519Sign(const Ed25519PrivateKey& privateKey,
                                            std::string_view message);

}  // namespace launcher::crypto
