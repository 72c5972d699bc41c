#include "Json.h"

#include <cstdio>

namespace launcher::pack {

namespace {

// Length of the valid UTF-8 sequence at the start of text, or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text) {
    // Callers pass a non-empty text, since byte(0) is read unchecked; Quoted calls this only while
    // its text is non-empty.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    // Leads 0x80 to 0xC1 (continuation bytes and overlong two-byte starts) and 0xF5 up give 0; for
    // example C3 A9 gives 2.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // A sequence cut short by the end of the text is invalid.
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Reject overlong three- and four-byte forms, surrogates and code points above U+10FFFF.
    if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F) ||
        (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)) {
        // For example E0 80 80 fails because its second byte is below 0xA0, and ED A0 80 fails
        // because its second byte is above 0x9F.
        return 0;
    }
    return length;
}

}  // namespace

void JsonWriter::Separate() {
    if (needComma_) {
        out_ += ',';
    }
    needComma_ = true;
}

void JsonWriter::BeginObject() {
    Separate();
    out_ += '{';
    // For example BeginObject, Key("a"), Number(1), Key("b") writes {"a":1,"b": with the comma
    // placed only before "b".
    needComma_ = false;
}

void JsonWriter::EndObject() {
    out_ += '}';
    needComma_ = true;
}

void JsonWriter::BeginArray() {
    Separate();
    out_ += '[';
    needComma_ = false;
}

void JsonWriter::EndArray() {
    out_ += ']';
    needComma_ = true;
}

void JsonWriter::Key(std::string_view key) {
    Separate();
    Quoted(key);
    out_ += ':';
    needComma_ = false;
}

void JsonWriter::String(std::string_view value) {
    Separate();
    Quoted(value);
}

void JsonWriter::Number(int64_t value) {
    Separate();
    out_ += std::to_string(value);
}

void JsonWriter::Quoted(std::string_view text) {
    out_ += '"';
    while (!text.empty()) {
        unsigned char c = static_cast<unsigned char>(text[0]);
        size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out_ += "\\ufffd";
            length = 1;
        } else if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out_ += escaped;
        } else {
            // Valid sequences, multibyte ones included, are copied unchanged.
            out_.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    out_ += '"';
}

}  // namespace launcher::pack
