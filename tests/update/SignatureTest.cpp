#include "update/Signature.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using launcher::GenerateSigningKeyPair;
using launcher::SignData;
using launcher::VerifySignature;

// The first Ed25519 test vector of RFC 8032 (an empty message), the private key wrapped as
// PKCS#8 PEM.
constexpr const char* kVectorPrivatePem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kVectorPublic = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
constexpr const char* kVectorSignature =
    "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw==";

TEST(SignatureTest, MatchesTheStandardTestVector) {
    EXPECT_TRUE(VerifySignature(kVectorPublic, "", kVectorSignature));
    EXPECT_EQ(SignData(kVectorPrivatePem, ""), kVectorSignature);
}

TEST(SignatureTest, AcceptsOnlyTheSignatureOfTheseBytesUnderThisKey) {
    auto pair = GenerateSigningKeyPair();
    auto other = GenerateSigningKeyPair();
    ASSERT_TRUE(pair && other);
    EXPECT_NE(pair->publicKeyBase64, other->publicKeyBase64);
    std::string data(
        "\x7f"
        "ELF new launcher\0with a zero",
        28);
    auto signature = SignData(pair->privateKeyPem, data);
    ASSERT_TRUE(signature);
    std::string flipped = data;
    flipped[5] ^= 1;
    std::string bad = *signature;
    bad[10] = bad[10] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string key;
        std::string data;
        std::string signature;
        bool valid;
    } cases[] = {
        {"the signature", pair->publicKeyBase64, data, *signature, true},
        {"with line breaks and blanks around", "  " + pair->publicKeyBase64 + "\n", data,
         *signature + "\r\n", true},
        {"one bit of the data changed", pair->publicKeyBase64, flipped, *signature, false},
        {"data cut short", pair->publicKeyBase64, data.substr(0, 27), *signature, false},
        {"another key", other->publicKeyBase64, data, *signature, false},
        {"a damaged signature", pair->publicKeyBase64, data, bad, false},
        {"a truncated signature", pair->publicKeyBase64, data, signature->substr(0, 80), false},
        {"the signature twice", pair->publicKeyBase64, data, *signature + *signature, false},
        {"no signature", pair->publicKeyBase64, data, "", false},
        {"not base64", pair->publicKeyBase64, data, "not a signature!", false},
        {"no key", "", data, *signature, false},
        {"a short key", pair->publicKeyBase64.substr(0, 40), data, *signature, false},
        {"the signature as key", *signature, data, *signature, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifySignature(c.key, c.data, c.signature), c.valid) << c.what;
    }
}

TEST(SignatureTest, SignsOnlyWithAnUnencryptedEd25519Key) {
    const char* refused[] = {
        "",
        "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n",
        // A P-256 key.
        "-----BEGIN PRIVATE KEY-----\n"
        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgetwlkhdjKokWKhgx\n"
        "I7jzf8+CMjN2zbpKeKH21SvQP+OhRANCAASmZDcLG+YJZywME8MwWJrZU/1Y8N29\n"
        "1iW4VzV8XfwwG8v/kNFSDF4wlMU0gwatJsZHG0ogzlUNuoW1UCpz04Gl\n"
        "-----END PRIVATE KEY-----\n",
        // An Ed25519 key under a passphrase: refused without asking for one.
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
        "MIGbMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAipzPcQV0Mx0AICCAAw\n"
        "DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEEKc5CVSjIiFPNHc3y7CqTGgEQLzH\n"
        "7Xmkxgjb4qjZnTBNw/NJCn37qMzWFxnUYTnjedEQMBJt/qFYU35yPb9MTpyTvq9y\n"
        "wai8mosb+BOGDrgqQYk=\n"
        "-----END ENCRYPTED PRIVATE KEY-----\n",
        // A public key.
        "-----BEGIN PUBLIC KEY-----\n"
        "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
        "-----END PUBLIC KEY-----\n",
    };
    for (const char* pem : refused) {
        EXPECT_FALSE(SignData(pem, "data")) << pem;
    }
}

}  // namespace
