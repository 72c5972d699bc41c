/*
 * Builds and reads the invoke XML texts exchanged with the movie player's external interface.
 * Reading goes through ReadInvoke, which parses with tinyxml2 and collects the string arguments.
 * ParsePageRequest adds a size limit, a check of the function name and the dropping of empty
 * values, while ParseInvoke keeps every value. Building goes through BuildCall, which escapes each
 * value with AppendStringElement. Page events first cut their text with CutAtCharacter and split
 * it at commas, then BuildClientCall puts the event number in front.
 */
#include "app/InvokeXml.h"

#include <tinyxml2.h>

#include <limits>
#include <utility>

#include "support/DecimalText.h"

namespace launcher {
namespace {

constexpr char kRequestFunction[] = "JsCallClient";

// Appends the value as the text of a "string" element; the movie player decodes the
// entities, so the movie sees the value unchanged.
void AppendStringElement(std::string& call, std::string_view value) {
    call += "<string>";
    // Only &, < and > are escaped, because the value sits in element text and not in an attribute;
    // "a<b&c" becomes "a&lt;b&amp;c".
    for (char c : value) {
        switch (c) {
            case '&':
                call += "&amp;";
                break;
            case '<':
                call += "&lt;";
                break;
            case '>':
                call += "&gt;";
                break;
            default:
                call += c;
        }
    }
    call += "</string>";
}

std::string BuildCall(std::string_view function, const std::vector<std::string_view>& values) {
    std::string call = "<invoke name=\"";
    call += function;
    call += "\"><arguments>";
    for (std::string_view value : values) {
        AppendStringElement(call, value);
    }
    call += "</arguments></invoke>";
    return call;
}

// The longest start of text that is at most limit bytes and does not end inside a UTF-8
// character.
std::string_view CutAtCharacter(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    // text[end] exists because size exceeds limit. Bytes of the form 10xxxxxx continue a
    // character, so end steps back to that character's first byte. Example: a two-byte character
    // at bytes 62 and 63 with limit 63 gives end 62, and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::optional<InvokeCall> ReadInvoke(std::string_view text, bool keepEmptyStrings,
                                     size_t maxValues) {
    tinyxml2::XMLDocument document;
    // The size is passed explicitly, so the view need not be null-terminated.
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        return std::nullopt;
    }
    const tinyxml2::XMLElement* invoke = document.FirstChildElement("invoke");
    if (invoke == nullptr || invoke->Attribute("name") == nullptr) {
        return std::nullopt;
    }
    const tinyxml2::XMLElement* arguments = invoke->FirstChildElement("arguments");
    if (arguments == nullptr) {
        return std::nullopt;
    }
    InvokeCall call{invoke->Attribute("name"), {}};
    // The limit counts only kept values, so empty strings skipped by ParsePageRequest do not use
    // up one of its eight places.
    for (const tinyxml2::XMLElement* argument = arguments->FirstChildElement("string");
         argument != nullptr && call.values.size() < maxValues;
         argument = argument->NextSiblingElement("string")) {
        const tinyxml2::XMLNode* first = argument->FirstChild();
        // A child that is an element, as in <string><b/></string>, is not text and reads as an
        // empty value.
        const tinyxml2::XMLText* value = first != nullptr ? first->ToText() : nullptr;
        // An empty CDATA section is a text node too, with nothing in it.
        const char* text = value != nullptr ? value->Value() : "";
        if (*text != '\0' || keepEmptyStrings) {
            call.values.emplace_back(text);
        }
    }
    return call;
}

}  // namespace

std::optional<std::vector<std::string>> ParsePageRequest(std::string_view request) {
    // The bound is exclusive: a request of 1024 bytes is refused and one of 1023 is parsed.
    if (request.size() >= kMaxPageRequestBytes) {
        return std::nullopt;
    }
    std::optional<InvokeCall> call = ReadInvoke(request, false, kMaxPageCallValues);
    if (!call || call->name != kRequestFunction || call->values.empty()) {
        return std::nullopt;
    }
    return std::move(call->values);
}

std::optional<InvokeCall> ParseInvoke(std::string_view text) {
    // No count limit is applied, and empty strings keep their positions.
    return ReadInvoke(text, true, std::numeric_limits<size_t>::max());
}

int ReadPageNumber(std::string_view value) {
    int64_t number = ostlib::string::ReadInteger(value);
    // Values outside int are clamped instead of wrapped: 3000000000 gives 2147483647.
    if (number > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (number < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(number);
}

std::string BuildInvoke(std::string_view function, const std::vector<std::string>& values) {
    // The views point into values, which outlives the BuildCall call.
    return BuildCall(function, {values.begin(), values.end()});
}

std::string BuildInitGameParams(std::string_view flashVars) {
    return BuildCall("_InitGameParams", {flashVars});
}

std::string BuildClientCall(int event, const std::vector<std::string>& values) {
    std::string number = std::to_string(event);
    // number stays alive until BuildCall returns, so the view to it stays valid; the event number
    // is always the first argument.
    std::vector<std::string_view> all{number};
    all.insert(all.end(), values.begin(), values.end());
    return BuildCall("ClientCallJs", all);
}

std::string BuildPageEvent(int event, std::string_view data) {
    std::string_view rest = CutAtCharacter(data, kMaxPageEventDataBytes);
    std::vector<std::string> values;
    // Example: "12,,34," gives "12" and "34"; the empty piece is skipped, and the trailing comma
    // leaves rest empty, which ends the loop.
    while (!rest.empty() && values.size() < kMaxPageEventValues) {
        size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        if (!piece.empty()) {
            values.emplace_back(piece);
        }
        // With no comma left, the whole remainder is consumed; otherwise the piece and its comma
        // are.
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    return BuildClientCall(event, values);
}

std::string BuildCloseRequestEvent() {
    // Empty data give a call that carries only the event number 1.
    return BuildPageEvent(kPageEventCloseRequest, {});
}

std::optional<std::string> BuildRightButtonEvent(bool pressed, int x, int y) {
    if (y < 0) {
        return std::nullopt;
    }
    return BuildPageEvent(pressed ? kPageEventRightButtonDown : kPageEventRightButtonUp,
                          std::to_string(x) + "," + std::to_string(y));
}

std::string BuildMachineIdentityEvent(std::string_view macAddress, std::string_view externalIp,
                                      std::string_view from) {
    // Because BuildPageEvent drops empty pieces, an empty externalIp moves from into the second
    // value. A comma inside a part splits that part. Parts past the 63-byte cut are lost.
    std::string data(macAddress);
    data += ',';
    data += externalIp;
    data += ',';
    data += from;
    return BuildPageEvent(kPageEventMachineIdentity, data);
}

std::string BuildFunctionKeyEvent(int keyIndex) {
    return BuildPageEvent(kPageEventFunctionKey, std::to_string(keyIndex));
}

}  // namespace launcher
