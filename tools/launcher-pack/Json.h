#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::pack {

// A small streaming JSON writer: enough for printing a configuration. Commas are placed by
// the writer; strings are escaped and any invalid UTF-8 becomes U+FFFD, so the output is
// always valid JSON whatever bytes a text holds.
class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view key);
    void String(std::string_view value);
    void Number(int64_t value);

    const std::string& str() const { return out_; }

private:
    void Separate();
    void Quoted(std::string_view text);

    std::string out_;
    bool needComma_ = false;
};

}  // namespace launcher::pack
