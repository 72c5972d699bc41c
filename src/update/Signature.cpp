#include "update/Signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

namespace launcher {
namespace {

constexpr size_t kPublicKeySize = 32;
constexpr size_t kSignatureSize = 64;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct EncodeCtxFree {
    void operator()(EVP_ENCODE_CTX* context) const { EVP_ENCODE_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Leaves this thread's crypto error queue empty, so that no stale error reaches the next user
// of the library on this thread (the HTTP client's TLS code, for one).
struct ErrorQueueCleaner {
    ~ErrorQueueCleaner() { ERR_clear_error(); }
};

// The decoded bytes when text is valid base64 of exactly size bytes. Texts far longer than
// that cannot be, whatever whitespace they hold, and are refused before decoding.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text, size_t size) {
    std::unique_ptr<EVP_ENCODE_CTX, EncodeCtxFree> context(EVP_ENCODE_CTX_new());
    if (!context || text.size() > 4 * size + 1024) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(text.size() + 3);
    int length = 0;
    int tail = 0;
    EVP_DecodeInit(context.get());
    if (EVP_DecodeUpdate(context.get(), bytes.data(), &length,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(context.get(), bytes.data() + length, &tail) != 1) {
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(length + tail));
    if (bytes.size() != size) {
        return std::nullopt;
    }
    return bytes;
}

std::string EncodeBase64(const unsigned char* bytes, size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                 static_cast<int>(size));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Refuses to ask for a passphrase: encrypted keys are not supported.
int NoPassphrase(char*, int, int, void*) {
    return -1;
}

}  // namespace

bool VerifySignature(std::string_view publicKeyBase64, std::string_view data,
                     std::string_view signatureBase64) {
    ErrorQueueCleaner cleaner;
    auto key = DecodeBase64(publicKeyBase64, kPublicKeySize);
    auto signature = DecodeBase64(signatureBase64, kSignatureSize);
    if (!key || !signature) {
        return false;
    }
    Pkey publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
    MdCtx context(EVP_MD_CTX_new());
    return publicKey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

std::optional<SigningKeyPair> GenerateSigningKeyPair() {
    ErrorQueueCleaner cleaner;
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    Bio pem(BIO_new(BIO_s_mem()));
    if (!key || !pem ||
        PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        return std::nullopt;
    }
    unsigned char publicKey[kPublicKeySize];
    size_t publicKeySize = sizeof publicKey;
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKey, &publicKeySize) != 1 ||
        publicKeySize != kPublicKeySize) {
        return std::nullopt;
    }
    char* pemText = nullptr;
    long pemSize = BIO_get_mem_data(pem.get(), &pemText);
    SigningKeyPair pair;
    pair.privateKeyPem.assign(pemText, static_cast<size_t>(pemSize));
    pair.publicKeyBase64 = EncodeBase64(publicKey, publicKeySize);
    return pair;
}

std::optional<std::string> SignData(std::string_view privateKeyPem, std::string_view data) {
    ErrorQueueCleaner cleaner;
    Bio pem(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    Pkey key(pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, NoPassphrase, nullptr) : nullptr);
    MdCtx context(EVP_MD_CTX_new());
    if (!key || !context || !EVP_PKEY_is_a(key.get(), "ED25519") ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return std::nullopt;
    }
    unsigned char signature[kSignatureSize];
    size_t signatureSize = sizeof signature;
    if (EVP_DigestSign(context.get(), signature, &signatureSize,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        return std::nullopt;
    }
    return EncodeBase64(signature, signatureSize);
}

}  // namespace launcher
