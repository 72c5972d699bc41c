#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/InvokeXml.h"

// The request text comes from the game movie. Values are read only from a text below the
// length limit; there are one to eight of them, none empty; reading a command number from
// any of them is safe.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<std::vector<std::string>> values = launcher::ParsePageRequest(text);
    if (!values) {
        return 0;
    }
    if (size >= launcher::kMaxPageRequestBytes || values->empty() ||
        values->size() > launcher::kMaxPageCallValues) {
        std::abort();
    }
    for (const std::string& value : *values) {
        if (value.empty()) {
            std::abort();
        }
        launcher::ReadPageNumber(value);
    }
    return 0;
}
