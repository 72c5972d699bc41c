#include "update/HashKey.h"

#include "support/DecimalText.h"

namespace launcher {

using ostlib::string::ReadInteger;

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
    // Publishing tools write a CRC-32 signed as often as unsigned: the second number takes an
    // optional sign like the first (only the low 32 bits are compared).
    // Only blanks lead to it: other white space there ends it as 0.
    bool afterBlanks =
        text[second] == '-' || text[second] == '+' || (text[second] >= '0' && text[second] <= '9');
    key.dictionaryChecksum = afterBlanks ? ReadInteger(text.substr(second)) : 0;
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
