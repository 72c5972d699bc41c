/*
 * Parses decimal text without reporting errors: ReadInteger skips white space and one sign, then
 * ReadDigits accumulates digits and clamps at a limit rather than overflowing.
 */
#include "support/DecimalText.h"

#include <limits>

namespace ostlib::string {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

uint64_t ReadDigits(std::string_view text, uint64_t limit) {
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) {
            break;
        }
        auto digit = static_cast<uint64_t>(c - '0');
        // Clamps before value * 10 + digit can pass limit: with limit 255, value 25 and digit 6,
        // (255 - 6) / 10 is 24, below 25, so the value becomes 255, not 256.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return value;
}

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
    // A negative magnitude may reach 2^63, which int64 holds only as its minimum.
    uint64_t magnitude = ReadDigits(text.substr(start), negative ? kMax + 1 : kMax);
    // Negating in unsigned arithmetic keeps -2^63 representable.
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace ostlib::string
