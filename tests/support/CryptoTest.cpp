/*
 * Tests the SHA-1 and Ed25519 wrappers against fixed vectors. Public-key derivation, signing and
 * verifying must each give the expected bytes. A message longer than 64 KiB must sign and verify,
 * and the verifier must reject any altered message, key or signature, including one whose S is not
 * reduced. FromHex and FromHexText turn the vectors' hex text into fixed-size arrays and into raw
 * message bytes.
 */
#include "support/Crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

namespace crypto = launcher::crypto;

// Each pair of hex digits becomes one byte, so "0a10" with N of 2 gives {0x0a, 0x10}. The bound on
// i stops at the shorter of N and the string, and bytes never read stay zero.
template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& hex) {
    std::array<uint8_t, N> bytes{};
    // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void. A
    // wrong length therefore fails the test but still returns an array.
    EXPECT_EQ(hex.size(), 2 * N) << hex;
    for (size_t i = 0; i < N && 2 * i + 1 < hex.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

// Unlike FromHex, the length is free and any byte, zero included, can appear. An empty string
// gives the empty message, and an odd last digit is dropped.
std::string FromHexText(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

// The inputs run from empty to a million 'a' bytes, which span many hash blocks.
TEST(CryptoTest, Sha1MatchesTheStandardVectors) {
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        // Only the first 20 characters go into the trace, so the million-byte case doesn't flood
        // the failure output.
        SCOPED_TRACE(c.data.substr(0, 20));
        EXPECT_EQ(crypto::Sha1(c.data), FromHex<crypto::kSha1Size>(c.digest));
    }
}

// RFC 8032, section 7.1, tests 1 to 3: the public key derived from the private key, the
// signature made, and the signature accepted.
TEST(CryptoTest, Ed25519MatchesTheStandardVectors) {
    const struct {
        const char* privateKey;
        const char* publicKey;
        const char* message;
        const char* signature;
    } cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e397"
         "01cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f361"
         "3d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f76"
         "0984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.privateKey);
        // Parsing into arrays sized by the crypto header's constants also fails the test if a
        // vector has the wrong length.
        const auto privateKey = FromHex<crypto::kEd25519KeySize>(c.privateKey);
        const auto publicKey = FromHex<crypto::kEd25519KeySize>(c.publicKey);
        const auto signature = FromHex<crypto::kEd25519SignatureSize>(c.signature);
        const std::string message = FromHexText(c.message);
        EXPECT_EQ(crypto::Ed25519DerivePublicKey(privateKey), publicKey);
        EXPECT_EQ(crypto::Ed25519Sign(privateKey, message), signature);
        EXPECT_TRUE(crypto::Ed25519Verify(publicKey, message, signature));
    }
}

// A message of 64 KiB and more, as a launcher program is, under RFC 8032's first key: the
// signature as OpenSSL makes it.
TEST(CryptoTest, Ed25519SignsAndVerifiesLongMessages) {
    // The message is 70000 bytes, past 65536, so it reaches beyond the first 64 KiB. The pattern
    // fills it with varied bytes: index 0 gives 7, index 1 gives 138.
    std::string message(70000, '\0');
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    const auto privateKey = FromHex<crypto::kEd25519KeySize>(
        "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const auto publicKey = FromHex<crypto::kEd25519KeySize>(
        "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto signature = FromHex<crypto::kEd25519SignatureSize>(
        "ca3b1197e43ba236d50d8f5374d18f4679d9c023e9cefc04d9ffa382849ae0890c27f1de6d79946488fb31b"
        "b4e1194cec7e4d73e79521d1b1ea8fb46691df90a");
    EXPECT_EQ(crypto::Ed25519Sign(privateKey, message), signature);
    EXPECT_TRUE(crypto::Ed25519Verify(publicKey, message, signature));
    std::string changed = message;
    // Index 65536 is the first byte past 64 KiB, so a verifier that covered only the first 64 KiB
    // would wrongly accept this change.
    changed[65536] ^= 1;
    EXPECT_FALSE(crypto::Ed25519Verify(publicKey, changed, signature));
    EXPECT_FALSE(crypto::Ed25519Verify(publicKey, message.substr(0, 69999), signature));
}

TEST(CryptoTest, Ed25519AcceptsOnlyTheSignatureOfTheseBytesUnderThisKey) {
    // The keys are fresh on each run, so these checks don't rest on any fixed vector.
    auto privateKey = crypto::Ed25519GenerateKey();
    auto otherPrivateKey = crypto::Ed25519GenerateKey();
    // ASSERT stops the test before the empty results are dereferenced below.
    ASSERT_TRUE(privateKey && otherPrivateKey);
    EXPECT_NE(*privateKey, *otherPrivateKey);
    auto publicKey = crypto::Ed25519DerivePublicKey(*privateKey);
    auto otherPublicKey = crypto::Ed25519DerivePublicKey(*otherPrivateKey);
    ASSERT_TRUE(publicKey && otherPublicKey);
    // The explicit length of 27 keeps the zero byte and the eleven characters after it. A plain C
    // string would end at the zero.
    const std::string message("MZ new launcher\0with a zero", 27);
    auto signature = crypto::Ed25519Sign(*privateKey, message);
    ASSERT_TRUE(signature);

    std::string flipped = message;
    flipped[3] ^= 1;
    // Byte 5 lies in the first 32 bytes, R, and byte 40 in the last 32, S.
    crypto::Ed25519Signature badR = *signature;
    badR[5] ^= 0x10;
    crypto::Ed25519Signature badS = *signature;
    badS[40] ^= 0x01;
    // S plus the group's order L: the same point, but RFC 8032 takes only S below L.
    const auto order = FromHex<32>(
        "edd3f55c1a631258d69cf7a2def9de140000000000000000000000000000"
        "0010");
    // Adds L to S as 32-byte little-endian numbers, low byte first, carrying into the next byte.
    // For example, 0xff + 0xed = 0x1ec stores 0xec and carries 1.
    crypto::Ed25519Signature unreducedS = *signature;
    unsigned carry = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const unsigned sum = unreducedS[32 + i] + order[i] + carry;
        unreducedS[32 + i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    const struct {
        const char* what;
        crypto::Ed25519PublicKey key;
        std::string message;
        crypto::Ed25519Signature signature;
        bool valid;
    } cases[] = {
        {"the signature", *publicKey, message, *signature, true},
        {"one bit of the message changed", *publicKey, flipped, *signature, false},
        {"the message cut short", *publicKey, message.substr(0, 26), *signature, false},
        {"the message longer", *publicKey, message + " ", *signature, false},
        {"another key", *otherPublicKey, message, *signature, false},
        {"R damaged", *publicKey, message, badR, false},
        {"S damaged", *publicKey, message, badS, false},
        {"S not reduced", *publicKey, message, unreducedS, false},
        {"no signature", *publicKey, message, crypto::Ed25519Signature{}, false},
    };
    for (const auto& c : cases) {
        // Each case's label appears in the failure message, so a wrong result names which change
        // was let through or which valid signature was refused.
        EXPECT_EQ(crypto::Ed25519Verify(c.key, c.message, c.signature), c.valid) << c.what;
    }
}

}  // namespace
