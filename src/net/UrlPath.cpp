/*
 * Percent-encodes resource names for URL paths byte by byte, and masks query parameter values in
 * addresses before they are shown, keeping only the values of named parameters.
 */
#include "net/UrlPath.h"

#include <algorithm>

namespace launcher {
namespace {

bool StandsInPath(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
           std::string_view::npos;
}

}  // namespace

std::string EncodeUrlPath(std::string_view name) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(name.size());
    for (unsigned char c : name) {
        if (StandsInPath(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // High nibble first, then low: a blank (0x20) becomes "%20", the byte 0xC3 becomes
            // "%C3".
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 0xF];
        }
    }
    return encoded;
}

std::string MaskQueryValues(std::string_view text, std::initializer_list<std::string_view> kept) {
    const size_t query = text.find('?');
    if (query == std::string_view::npos) {
        return std::string(text);
    }
    // The part up to and including "?" is copied untouched.
    std::string masked(text.substr(0, query + 1));
    std::string_view rest = text.substr(query + 1);
    // The query ends at the first blank or "#"; that tail is cut off here and appended unchanged
    // at the end, so "GET /a?t=1 HTTP/1.1" keeps " HTTP/1.1".
    const size_t end = rest.find_first_of(" #");
    const std::string_view tail = end == std::string_view::npos ? "" : rest.substr(end);
    rest = rest.substr(0, rest.size() - tail.size());
    // Parameter by parameter: "name=value" pieces between "&".
    while (true) {
        const size_t next = rest.find('&');
        const std::string_view parameter = rest.substr(0, next);
        const size_t equals = parameter.find('=');
        const std::string_view name = parameter.substr(0, equals);
        // A parameter without "=" is copied as it is, and so is a kept one: with kept {"v"},
        // "v=2&t=9" becomes "v=2&t=***".
        if (equals == std::string_view::npos ||
            std::find(kept.begin(), kept.end(), name) != kept.end()) {
            masked += parameter;
        } else {
            masked += name;
            masked += "=***";
        }
        if (next == std::string_view::npos) {
            break;
        }
        masked += '&';
        rest.remove_prefix(next + 1);
    }
    masked += tail;
    return masked;
}

}  // namespace launcher
