#include "update/HashKey.h"

#include <limits>

#include "support/DecimalText.h"

namespace launcher {

using ostlib::string::ReadDigits;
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
