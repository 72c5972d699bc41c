#include "app/WebLink.h"

namespace launcher {
namespace {

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

std::string_view TrimSpaces(std::string_view text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The length of the scheme at the start of the text (RFC 3986: a letter, then letters, digits,
// "+", "-" or "."), when a ":" follows it; 0 otherwise.
size_t SchemeLength(std::string_view text) {
    if (text.empty() || !IsAsciiAlpha(text[0])) {
        return 0;
    }
    size_t length = 1;
    while (length < text.size() &&
           (IsAsciiAlpha(text[length]) || IsAsciiDigit(text[length]) || text[length] == '+' ||
            text[length] == '-' || text[length] == '.')) {
        ++length;
    }
    return length < text.size() && text[length] == ':' ? length : 0;
}

// "host:port", "host:port/path": what follows the ":" is a port number, so the text before it
// is a host, not a scheme.
bool PortFollows(std::string_view afterColon) {
    size_t digits = 0;
    while (digits < afterColon.size() && IsAsciiDigit(afterColon[digits])) {
        ++digits;
    }
    return digits > 0 && (digits == afterColon.size() || afterColon[digits] == '/' ||
                          afterColon[digits] == '?' || afterColon[digits] == '#');
}

// A host starts with a letter, a digit, a byte of a non-ASCII name or an IPv6 bracket.
bool StartsHost(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const char c = text[0];
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || static_cast<unsigned char>(c) >= 0x80 || c == '[';
}

}  // namespace

std::optional<std::string> OpenableWebAddress(std::string_view text) {
    text = TrimSpaces(text);
    for (char c : text) {
        if (IsControl(c)) {
            return std::nullopt;
        }
    }
    const size_t schemeLength = SchemeLength(text);
    const bool hostAndPort = schemeLength > 0 &&
                             text.substr(0, schemeLength).find('+') == std::string_view::npos &&
                             PortFollows(text.substr(schemeLength + 1));
    if (schemeLength > 0 && !hostAndPort) {
        std::string scheme;
        for (char c : text.substr(0, schemeLength)) {
            scheme += AsciiLower(c);
        }
        const std::string_view rest = text.substr(schemeLength + 1);
        if ((scheme != "http" && scheme != "https") || rest.substr(0, 2) != "//" ||
            !StartsHost(rest.substr(2))) {
            return std::nullopt;
        }
        return scheme + ":" + std::string(rest);
    }
    if (!StartsHost(text)) {
        return std::nullopt;
    }
    return "http://" + std::string(text);
}

}  // namespace launcher
