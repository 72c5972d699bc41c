// support/Crypto.h over libgcrypt (1.10 has Ed25519 in its ECC module).

#include <gcrypt.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "support/Crypto.h"

namespace launcher::crypto {
namespace {

struct SexpFree {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;
struct MpiFree {
    void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiFree>;
struct ContextFree {
    void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
using Context = std::unique_ptr<gcry_context, ContextFree>;

// The library wants to be initialised once before any use. No secure memory: the program
// holds private keys only while launcher-pack signs, and the library would warn on every use
// without it being set up.
bool Ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = gcry_check_version(GCRYPT_VERSION) != nullptr &&
                gcry_control(GCRYCTL_DISABLE_SECMEM, 0) == 0 &&
                gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0) == 0;
    });
    return ready;
}

Sexp Build(const char* format, auto... arguments) {
    gcry_sexp_t sexp = nullptr;
    if (gcry_sexp_build(&sexp, nullptr, format, arguments...) != 0) {
        return nullptr;
    }
    return Sexp(sexp);
}

// The message to sign or verify: the whole message, hashed by Ed25519 itself.
Sexp MessageData(std::string_view message) {
    if (message.size() > INT_MAX) {
        return nullptr;
    }
    return Build("(data(flags eddsa)(hash-algo sha512)(value %b))",
                 static_cast<int>(message.size()), message.data());
}

Sexp PrivateKeySexp(const Ed25519PrivateKey& privateKey) {
    return Build("(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                 static_cast<int>(privateKey.size()), privateKey.data());
}

// Copies the data of the list (token value) inside sexp to out, which it must fill exactly.
bool CopyToken(gcry_sexp_t sexp, const char* token, uint8_t* out, size_t size) {
    Sexp list(gcry_sexp_find_token(sexp, token, 0));
    size_t length = 0;
    const char* data = list ? gcry_sexp_nth_data(list.get(), 1, &length) : nullptr;
    if (data == nullptr || length != size) {
        return false;
    }
    std::memcpy(out, data, size);
    return true;
}

}  // namespace

std::optional<Sha1Digest> Sha1(std::string_view data) {
    if (!Ready()) {
        return std::nullopt;
    }
    Sha1Digest digest;
    gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), data.data(), data.size());
    return digest;
}

bool Ed25519Verify(const Ed25519PublicKey& publicKey, std::string_view message,
                   const Ed25519Signature& signature) {
    if (!Ready()) {
        return false;
    }
    const int half = static_cast<int>(kEd25519SignatureSize / 2);
    Sexp key = Build("(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                     static_cast<int>(publicKey.size()), publicKey.data());
    Sexp value = Build("(sig-val(eddsa(r %b)(s %b)))", half, signature.data(), half,
                       signature.data() + half);
    Sexp data = MessageData(message);
    return key && value && data && gcry_pk_verify(value.get(), data.get(), key.get()) == 0;
}

std::optional<Ed25519PrivateKey> Ed25519GenerateKey() {
    if (!Ready()) {
        return std::nullopt;
    }
    Ed25519PrivateKey privateKey;
    gcry_randomize(privateKey.data(), privateKey.size(), GCRY_VERY_STRONG_RANDOM);
    return privateKey;
}

std::optional<Ed25519PublicKey> Ed25519DerivePublicKey(const Ed25519PrivateKey& privateKey) {
    if (!Ready()) {
        return std::nullopt;
    }
    Sexp key = PrivateKeySexp(privateKey);
    gcry_ctx_t rawContext = nullptr;
    if (!key || gcry_mpi_ec_new(&rawContext, key.get(), nullptr) != 0) {
        return std::nullopt;
    }
    Context context(rawContext);
    // The point in RFC 8032's encoding, computed from the private key.
    Mpi encoded(gcry_mpi_ec_get_mpi("q@eddsa", context.get(), 1));
    unsigned int bits = 0;
    const void* bytes = encoded ? gcry_mpi_get_opaque(encoded.get(), &bits) : nullptr;
    Ed25519PublicKey publicKey;
    if (bytes == nullptr || bits != 8 * publicKey.size()) {
        return std::nullopt;
    }
    std::memcpy(publicKey.data(), bytes, publicKey.size());
    return publicKey;
}

std::optional<Ed25519Signature> Ed25519Sign(const Ed25519PrivateKey& privateKey,
                                            std::string_view message) {
    if (!Ready()) {
        return std::nullopt;
    }
    Sexp key = PrivateKeySexp(privateKey);
    Sexp data = MessageData(message);
    gcry_sexp_t rawResult = nullptr;
    if (!key || !data || gcry_pk_sign(&rawResult, data.get(), key.get()) != 0) {
        return std::nullopt;
    }
    Sexp result(rawResult);
    // (sig-val (eddsa (r R) (s S))): R and S are 32 bytes each, in RFC 8032's encoding.
    Ed25519Signature signature;
    const size_t half = kEd25519SignatureSize / 2;
    if (!CopyToken(result.get(), "r", signature.data(), half) ||
        !CopyToken(result.get(), "s", signature.data() + half, half)) {
        return std::nullopt;
    }
    return signature;
}

}  // namespace launcher::crypto
