#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "update/HashKey.h"

// The hash key text comes from the content server. A key is read only from a text with a
// blank, its second number is digits only, and both numbers survive a round trip through
// the publisher's format.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<launcher::HashKey> key = launcher::ParseHashKey(text);
    if (!key) {
        return 0;
    }
    if (text.find(' ') == std::string_view::npos || key->dictionaryChecksum < 0) {
        std::abort();
    }
    auto movie = static_cast<int32_t>(key->movieChecksum);
    auto dictionary = static_cast<int32_t>(key->dictionaryChecksum);
    std::optional<launcher::HashKey> again =
        launcher::ParseHashKey(launcher::FormatHashKey(movie, dictionary));
    if (!again || !launcher::ChecksumMatches(again->movieChecksum, movie) ||
        !launcher::ChecksumMatches(again->dictionaryChecksum, dictionary)) {
        std::abort();
    }
    return 0;
}
