/*
 * Converts between bytes and standard Base64 text. The encoder turns each three bytes into four
 * alphabet characters and pads the last group with '='. The decoder builds each group of four
 * 6-bit digits back into three bytes while checking where padding may stand.
 */
#include "support/Base64.h"

namespace launcher {
namespace {

// A character's index in this string is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of the alphabet: a character's 6-bit value, or -1 for anything else, '=' included.
int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

bool IsIgnored(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool IsBase64Char(char c) {
    return DigitValue(c) >= 0;
}

std::string EncodeBase64(std::span<const uint8_t> bytes) {
    std::string text;
    // Four characters per started group of three bytes: 5 bytes reserve 8.
    text.reserve(4 * ((bytes.size() + 2) / 3));
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make a 24-bit group, read out as four 6-bit indices from the top.
        const uint32_t group =
            (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += kAlphabet[group >> 18];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const size_t rest = bytes.size() - i;
    // One leftover byte gives two digits and "==", two give three digits and "=": the single byte
    // 0x4D gives "TQ==".
    if (rest > 0) {
        const uint32_t group =
            (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        text += kAlphabet[group >> 18];
        text += kAlphabet[(group >> 12) & 63];
        text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int digits = 0;   // in the current group of four
    int padding = 0;  // '=' seen so far; only more of them and ignored characters may follow
    for (char c : text) {
        if (IsIgnored(c)) {
            continue;
        }
        if (c == '=') {
            // Padding stands for the last one or two digits of a group of four.
            if (digits + padding < 2 || ++padding > 2) {
                return std::nullopt;
            }
            if (digits + padding == 4) {
                // Two digits carry one byte (and four bits of zero), three carry two bytes.
                if (digits == 2) {
                    // For "TQ==" the digits 19 and 16 build 1232, which shifted right by 4 gives
                    // 0x4D.
                    bytes.push_back(static_cast<uint8_t>(group >> 4));
                } else {
                    bytes.push_back(static_cast<uint8_t>(group >> 10));
                    bytes.push_back(static_cast<uint8_t>(group >> 2));
                }
                // group is not cleared here, but padding now rejects any later digit, so it is not
                // read again.
                digits = 0;
            }
            continue;
        }
        const int value = DigitValue(c);
        // A digit after padding is text after the end.
        if (value < 0 || padding > 0) {
            return std::nullopt;
        }
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++digits == 4) {
            bytes.push_back(static_cast<uint8_t>(group >> 16));
            bytes.push_back(static_cast<uint8_t>(group >> 8));
            bytes.push_back(static_cast<uint8_t>(group));
            group = 0;
            digits = 0;
        }
    }
    // An unfinished group, such as "TQ=" or a lone digit, gives nothing; empty text gives an empty
    // vector.
    if (digits != 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace launcher
