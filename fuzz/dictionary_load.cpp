#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/HashDictionary.h"

// Dictionary file bytes come from the content server. Any input must load without reading
// past its end, and a complete first record must look up as written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    launcher::HashDictionary dictionary;
    dictionary.LoadDictionaryData(bytes);

    if (size > 0 && data[0] <= launcher::kMaxDictionaryName && size >= 5u + data[0]) {
        size_t length = data[0];
        std::string record;
        const uint8_t* checksum = data + 1 + length;
        int32_t value =
            static_cast<int32_t>(uint32_t{checksum[0]} | uint32_t{checksum[1]} << 8 |
                                 uint32_t{checksum[2]} << 16 | uint32_t{checksum[3]} << 24);
        if (!launcher::AppendDictionaryRecord(record, bytes.substr(1, length), value) ||
            record != bytes.substr(0, 5 + length) ||
            dictionary.LookupChecksum(bytes.substr(1, length)) != value) {
            std::abort();
        }
    }
    return 0;
}
