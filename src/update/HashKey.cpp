#include "update/HashKey.h"

#include <limits>

namespace launcher {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Decimal digits from the start of text, clamped to limit.
uint64_t ReadDigits(std::string_view text, uint64_t limit) {
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            break;
        }
        auto digit = static_cast<uint64_t>(c - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return value;
}

// Like strtoll: leading white space, an optional sign, digits up to the first other
// character; out of range values are clamped.
int64_t ReadInteger(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && IsWhiteSpace(text[start])) {
        ++start;
    }
    bool negative = start < text.size() && text[start] == '-';
    if (start < text.size() && (text[start] == '-' || text[start] == '+')) {
        ++start;
    }
    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = ReadDigits(text.substr(start), negative ? kMax + 1 : kMax);
    // Negating in unsigned arithmetic keeps -2^63 representable.
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

std::optional<HashKey> ParseHashKey(std::string_view text) {
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    size_t second = text.find_first_not_of(' ', blank);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    HashKey key;
    key.movieChecksum = ReadInteger(text.substr(0, blank));
    key.dictionaryChecksum = static_cast<int64_t>(ReadDigits(
        text.substr(second), static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
    return key;
}

bool ChecksumMatches(int64_t published, int32_t computed) {
    return static_cast<uint32_t>(published) == static_cast<uint32_t>(computed);
}

std::string FormatHashKey(int32_t movieChecksum, int32_t dictionaryChecksum) {
    return std::to_string(static_cast<uint32_t>(movieChecksum)) + " " +
           std::to_string(static_cast<uint32_t>(dictionaryChecksum)) + "\n";
}

}  // namespace launcher
