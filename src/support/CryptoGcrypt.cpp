// support/Crypto.h over libgcrypt (1.10 has Ed25519 in its ECC module).
//
// Signing and verifying do not hand the message to the library's own EdDSA: its S-expressions
// keep their data with 16-bit lengths, so a message of 64 KiB or more (a launcher program) would
// corrupt its memory. They follow RFC 8032 (5.1.6, 5.1.7) instead, over the library's SHA-512,
// which takes any length, and its arithmetic on the curve and modulo the group's order.

#include <gcrypt.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "support/Crypto.h"

namespace launcher::crypto {
namespace {

// Owners of the library's objects: each is handed to its release function.
template <auto release>
struct Released {
    void operator()(auto* object) const { release(object); }
};
using Sexp = std::unique_ptr<gcry_sexp, Released<gcry_sexp_release>>;
using Mpi = std::unique_ptr<gcry_mpi, Released<gcry_mpi_release>>;
using Context = std::unique_ptr<gcry_context, Released<gcry_ctx_release>>;
using Point = std::unique_ptr<gcry_mpi_point, Released<gcry_mpi_point_release>>;
using Hash = std::unique_ptr<gcry_md_handle, Released<gcry_md_close>>;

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

Sexp PrivateKeySexp(const Ed25519PrivateKey& privateKey) {
    return Build("(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                 static_cast<int>(privateKey.size()), privateKey.data());
}

constexpr size_t kSha512Size = 64;
using Sha512Digest = std::array<uint8_t, kSha512Size>;

// SHA-512 of the pieces one after the other.
std::optional<Sha512Digest> Sha512(std::initializer_list<std::string_view> pieces) {
    gcry_md_hd_t raw = nullptr;
    if (gcry_md_open(&raw, GCRY_MD_SHA512, 0) != 0) {
        return std::nullopt;
    }
    Hash hash(raw);
    for (std::string_view piece : pieces) {
        gcry_md_write(hash.get(), piece.data(), piece.size());
    }
    const unsigned char* digest = gcry_md_read(hash.get(), GCRY_MD_SHA512);
    if (digest == nullptr) {
        return std::nullopt;
    }
    Sha512Digest out;
    std::memcpy(out.data(), digest, out.size());
    return out;
}

std::string_view Bytes(const auto& array) {
    return {reinterpret_cast<const char*>(array.data()), array.size()};
}

// The number that size little-endian bytes hold. A secret number is marked so: the library then
// multiplies points by it in constant time.
Mpi FromLittleEndian(const uint8_t* bytes, size_t size, bool secret = false) {
    std::vector<uint8_t> bigEndian(std::make_reverse_iterator(bytes + size),
                                   std::make_reverse_iterator(bytes));
    gcry_mpi_t raw = nullptr;
    if (gcry_mpi_scan(&raw, GCRYMPI_FMT_USG, bigEndian.data(), size, nullptr) != 0) {
        return nullptr;
    }
    if (secret) {
        gcry_mpi_set_flag(raw, GCRYMPI_FLAG_SECURE);
    }
    return Mpi(raw);
}

// The number as 32 little-endian bytes; false when it does not fit.
bool ToLittleEndian(gcry_mpi_t number, uint8_t* out) {
    uint8_t bigEndian[kEd25519KeySize] = {};
    size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian, sizeof bigEndian, &written, number) != 0) {
        return false;
    }
    // Written without leading zeros: those are the high bytes.
    for (size_t i = 0; i < written; ++i) {
        out[i] = bigEndian[written - 1 - i];
    }
    std::memset(out + written, 0, kEd25519KeySize - written);
    return true;
}

// The curve with its prime p, its base point's order n (RFC 8032's L) and the base point g.
struct Curve {
    Context context;
    Mpi order;
    Point base;

    static std::optional<Curve> Ed25519() {
        gcry_ctx_t raw = nullptr;
        if (gcry_mpi_ec_new(&raw, nullptr, "Ed25519") != 0) {
            return std::nullopt;
        }
        Curve curve{Context(raw), Mpi(gcry_mpi_ec_get_mpi("n", raw, 1)),
                    Point(gcry_mpi_ec_get_point("g", raw, 1))};
        if (!curve.order || !curve.base) {
            return std::nullopt;
        }
        return curve;
    }

    // The number of a SHA-512 digest (little-endian) modulo n.
    Mpi Reduce(const Sha512Digest& digest, bool secret = false) const {
        Mpi number = FromLittleEndian(digest.data(), digest.size(), secret);
        if (number) {
            gcry_mpi_mod(number.get(), number.get(), order.get());
        }
        return number;
    }

    Point Multiply(gcry_mpi_t scalar, gcry_mpi_point_t point) const {
        Point product(gcry_mpi_point_new(0));
        gcry_mpi_ec_mul(product.get(), scalar, point, context.get());
        return product;
    }

    // RFC 8032's encoding of a point: y in 32 little-endian bytes, the top bit x's lowest.
    std::optional<Ed25519PublicKey> Encode(gcry_mpi_point_t point) const {
        Mpi x(gcry_mpi_new(0));
        Mpi y(gcry_mpi_new(0));
        Ed25519PublicKey encoded;
        if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, context.get()) != 0 ||
            !ToLittleEndian(y.get(), encoded.data())) {
            return std::nullopt;
        }
        if (gcry_mpi_test_bit(x.get(), 0)) {
            encoded[kEd25519KeySize - 1] |= 0x80;
        }
        return encoded;
    }

    // The point an encoding names; nothing when it names none on the curve.
    Point Decode(const Ed25519PublicKey& encoded) const {
        Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoded.data(), 8 * encoded.size()));
        Point point(gcry_mpi_point_new(0));
        if (!value || gcry_mpi_ec_decode_point(point.get(), value.get(), context.get()) != 0) {
            return nullptr;
        }
        return point;
    }
};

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
    std::optional<Curve> curve = Curve::Ed25519();
    if (!curve) {
        return false;
    }
    const size_t half = kEd25519SignatureSize / 2;
    Ed25519PublicKey r;
    std::memcpy(r.data(), signature.data(), half);
    Mpi s = FromLittleEndian(signature.data() + half, half);
    Point a = curve->Decode(publicKey);
    if (!s || gcry_mpi_cmp(s.get(), curve->order.get()) >= 0 || !a) {
        return false;
    }
    // [s]B - [k]A must be the point R names, in the one encoding it has.
    std::optional<Sha512Digest> digest = Sha512({Bytes(r), Bytes(publicKey), message});
    Mpi k = digest ? curve->Reduce(*digest) : nullptr;
    if (!k) {
        return false;
    }
    Point sb = curve->Multiply(s.get(), curve->base.get());
    Point ka = curve->Multiply(k.get(), a.get());
    Point difference(gcry_mpi_point_new(0));
    gcry_mpi_ec_sub(difference.get(), sb.get(), ka.get(), curve->context.get());
    return curve->Encode(difference.get()) == r;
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
    std::optional<Curve> curve = Curve::Ed25519();
    std::optional<Sha512Digest> expanded = Sha512({Bytes(privateKey)});
    if (!curve || !expanded) {
        return std::nullopt;
    }
    // The secret scalar: the digest's first half, clamped; its second half prefixes the message
    // for the deterministic nonce r.
    uint8_t scalar[kEd25519KeySize];
    std::memcpy(scalar, expanded->data(), sizeof scalar);
    scalar[0] &= 248;
    scalar[31] &= 127;
    scalar[31] |= 64;
    Mpi a = FromLittleEndian(scalar, sizeof scalar, true);
    const std::string_view prefix(reinterpret_cast<const char*>(expanded->data()) + 32, 32);
    std::optional<Sha512Digest> nonce = Sha512({prefix, message});
    Mpi r = nonce ? curve->Reduce(*nonce, true) : nullptr;
    std::memset(scalar, 0, sizeof scalar);
    std::memset(expanded->data(), 0, expanded->size());
    if (nonce) {
        std::memset(nonce->data(), 0, nonce->size());
    }
    if (!a || !r) {
        return std::nullopt;
    }
    // The public key A = [a]B, from the scalar at hand.
    std::optional<Ed25519PublicKey> publicKey =
        curve->Encode(curve->Multiply(a.get(), curve->base.get()).get());
    Point rb = curve->Multiply(r.get(), curve->base.get());
    std::optional<Ed25519PublicKey> encodedR = curve->Encode(rb.get());
    std::optional<Sha512Digest> digest =
        publicKey && encodedR ? Sha512({Bytes(*encodedR), Bytes(*publicKey), message})
                              : std::nullopt;
    Mpi k = digest ? curve->Reduce(*digest) : nullptr;
    if (!k) {
        return std::nullopt;
    }
    // S = (r + k * a) mod n.
    Mpi s(gcry_mpi_snew(0));
    gcry_mpi_mulm(s.get(), k.get(), a.get(), curve->order.get());
    gcry_mpi_addm(s.get(), s.get(), r.get(), curve->order.get());
    Ed25519Signature signature;
    std::memcpy(signature.data(), encodedR->data(), encodedR->size());
    if (!ToLittleEndian(s.get(), signature.data() + kEd25519KeySize)) {
        return std::nullopt;
    }
    return signature;
}

}  // namespace launcher::crypto
