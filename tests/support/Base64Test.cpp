/*
 * Checks the standard-alphabet Base64 encoder and decoder against fixed examples in both
 * directions, round-trips every byte value in each position of a three-byte group, and probes how
 * strict the decoder is. It must skip spaces, tabs and line breaks, and reject missing padding,
 * short groups, text after the padding, foreign characters and NUL. A rejected input shows up as
 * an empty result that tests false.
 */
#include "support/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using launcher::DecodeBase64;
using launcher::EncodeBase64;

// Copies each char as one byte, so expected values compare directly with the vector the codec
// takes and returns.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// RFC 4648's examples, both ways.
TEST(Base64Test, EncodesAndDecodesTheStandardExamples) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(EncodeBase64(Bytes(c.bytes)), c.text);
        EXPECT_EQ(DecodeBase64(c.text), Bytes(c.bytes));
    }
}

// Every byte value in every position of a group of three.
TEST(Base64Test, EveryByteRoundTrips) {
    std::vector<uint8_t> bytes;
    // Lengths 1 to 770 are encoded. Since 256 leaves 1 when divided by 3, value v sits at indices
    // v, v+256 and v+512, and so in all three group positions. For 255 those are 255, 511 and 767,
    // which is why the loop runs two past 768.
    for (int i = 0; i < 3 * 256 + 2; ++i) {
        bytes.push_back(static_cast<uint8_t>(i % 256));
        const std::string text = EncodeBase64(bytes);
        // Padding keeps every encoded length a multiple of four, even when the last group holds
        // only one or two bytes.
        ASSERT_EQ(text.size() % 4, 0u);
        ASSERT_EQ(DecodeBase64(text), bytes) << text;
    }
    // The expected text checks that the alphabet's last two digits are '+' and '/'.
    EXPECT_EQ(EncodeBase64(std::vector<uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
}

// The valid cases put blanks and line breaks anywhere, even between the two '=' signs. A vertical
// tab still fails.
TEST(Base64Test, IgnoresOnlyBlanksAndLineBreaks) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {" Zm9v\r\nYmFy\n", "foobar"}, {"\tZm 9v Yg = =\n", "foob"},
        {"Zm9vYg", std::nullopt},                                   // padding missing
        {"Zm9vY", std::nullopt},                                    // a group cut short
        {"Zg=", std::nullopt},         {"Z===", std::nullopt},      // one digit carries no byte
        {"Zg===", std::nullopt},       {"Zg==Zg==", std::nullopt},  // text after the padding
        {"Zm8=Zm9v", std::nullopt},    {"Zm9v!", std::nullopt},
        {"Zm9-", std::nullopt},  // the URL alphabet is not this one
        {"Zm9v\v", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = DecodeBase64(c.text);
        if (c.bytes) {
            EXPECT_EQ(decoded, Bytes(*c.bytes));
        } else {
            EXPECT_FALSE(decoded);
        }
    }
    // The explicit length keeps the NUL, which would otherwise end the literal after two
    // characters.
    EXPECT_FALSE(DecodeBase64(std::string("Zm\0v", 4))) << "a NUL byte";
}

}  // namespace
