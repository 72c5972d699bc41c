// support/Crypto.h over OpenSSL's libcrypto.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "support/Crypto.h"

namespace launcher::crypto {
namespace {

// Deleters for unique_ptr, so keys and digest contexts are freed on every return path, including
// each early failure below.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Leaves this thread's crypto error queue empty, so that no stale error reaches the next user
// of the library on this thread (the HTTP client's TLS code, for one).
struct ErrorQueueCleaner {
    // Runs when the function returns, after its result is computed; declared first in each
    // function, it is destroyed last, after the keys and contexts are freed.
    ~ErrorQueueCleaner() { ERR_clear_error(); }
};

const unsigned char* Bytes(std::string_view data) {
    return reinterpret_cast<const unsigned char*>(data.data());
}

// OpenSSL takes the 32-byte secret as Ed25519's raw private key and derives the public key from
// it; null on failure.
Pkey PrivateKey(const Ed25519PrivateKey& privateKey) {
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(),
                                             privateKey.size()));
}

}  // namespace

std::optional<Sha1Digest> Sha1(std::string_view data) {
    ErrorQueueCleaner cleaner;
    Sha1Digest digest;
    // SHA1 returns its output pointer, or null on failure.
    if (SHA1(Bytes(data), data.size(), digest.data()) == nullptr) {
        return std::nullopt;
    }
    return digest;
}

bool Ed25519Verify(const Ed25519PublicKey& publicKey, std::string_view message,
                   const Ed25519Signature& signature) {
    ErrorQueueCleaner cleaner;
    Pkey key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    MdCtx context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself, so no digest type is given and the one-shot
    // EVP_DigestVerify takes the whole message; it returns 1 only for a valid signature, so
    // anything else, an error included, is a rejection.
    return key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), Bytes(message),
                            message.size()) == 1;
}

std::optional<Ed25519PrivateKey> Ed25519GenerateKey() {
    ErrorQueueCleaner cleaner;
    Ed25519PrivateKey privateKey;
    // Draws from OpenSSL's generator for private values; 1 means success.
    if (RAND_priv_bytes(privateKey.data(), static_cast<int>(privateKey.size())) != 1) {
        return std::nullopt;
    }
    return privateKey;
}

std::optional<Ed25519PublicKey> Ed25519DerivePublicKey(const Ed25519PrivateKey& privateKey) {
    ErrorQueueCleaner cleaner;
    Pkey key = PrivateKey(privateKey);
    Ed25519PublicKey publicKey;
    size_t size = publicKey.size();
    // size goes in as the buffer's room and comes back as the bytes written, which must be all 32.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &size) != 1 ||
        size != publicKey.size()) {
        return std::nullopt;
    }
    return publicKey;
}

std::optional<Ed25519Signature> Ed25519Sign(const Ed25519PrivateKey& privateKey,
                                            std::string_view message) {
    ErrorQueueCleaner cleaner;
    Pkey key = PrivateKey(privateKey);
    MdCtx context(EVP_MD_CTX_new());
    Ed25519Signature signature;
    size_t size = signature.size();
    // Same one-shot pattern as verifying; a full signature is exactly 64 bytes.
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size, Bytes(message), message.size()) !=
            1 ||
        size != signature.size()) {
        return std::nullopt;
    }
    return signature;
}

}  // namespace launcher::crypto
