/*
 * Produces a local page that hosts a movie player, and routes the requests it makes.
 * PlayerPageHtml writes the page, with its settings as JSON in a non-running script element and a
 * content-security policy. The Player*Script functions build the calls the host makes into the
 * page's launcherPlayer object. RoutePlayerRequest splits a URL under the origin into a player
 * file, a page, a movie or a keyed call; keyed calls must carry the key NewPlayerPageKey made for
 * that player, looked up through pageKey. Text sent into script goes through ScriptStringLiteral,
 * and fscommand text sent back is read by ParseFsCommandText.
 */
#include "ui/model/PlayerPage.h"

#include <array>
#include <cstdio>
#include <random>

namespace launcher::ui {
namespace {

// Player files are served from ORIGIN/ruffle/NAME, a folder that cannot be a player number.
constexpr std::string_view kPlayerFilesFolder = "ruffle";

// The page's files, movie and calls: ORIGIN/N/WHAT.
constexpr std::string_view kPageName = "index.html";
constexpr std::string_view kMovieName = "movie.swf";

void AppendEscape(std::string& out, char32_t c) {
    std::array<char, 8> escape{};
    std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(c));
    out += escape.data();
}

// Worked case: U+00E9 gives the two bytes 0xc3 0xa9. Callers pass values no higher than 0x10ffff.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// The length of the well-formed UTF-8 sequence at the start of text (its character in c), or 0.
size_t Utf8Sequence(std::string_view text, char32_t& c) {
    // Reads text[0] unchecked, so text must not be empty; ScriptStringLiteral's loop ensures this.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2;
        least = 0x80;
        c = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        least = 0x800;
        c = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        least = 0x10000;
        c = lead & 0x07;
    } else {
        // A continuation byte, or a byte from 0xf8 up, cannot start a sequence.
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3f);
    }
    const bool surrogate = c >= 0xd800 && c <= 0xdfff;
    // Overlong forms are rejected here: the bytes C0 80 decode to 0, which is below 0x80, so the
    // result is 0.
    return c < least || c > 0x10ffff || surrogate ? 0 : length;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%XX" as the byte; anything else as it stands.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the '%': "%41" becomes 'A', while "%4" at the end or "%G1" is
        // copied as it stands.
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Only letters, digits, '.', '_' and '-' are allowed, and no leading dot. So a name with '/' or
// starting with ".." never passes.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name[0] == '.') {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// A player's number: decimal digits without a leading zero, 1 to 999999999; 0 for anything else.
int PlayerNumber(std::string_view text) {
    // "12" gives 12, while "012", "1a" and ten-digit text give 0. Nine digits always fit in an
    // int.
    if (text.empty() || text.size() > 9 || text[0] == '0') {
        return 0;
    }
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

// A port of 0 or less gives an empty array, meaning no socket proxy entry.
std::string SocketProxyJson(int port) {
    if (port <= 0) {
        return "[]";
    }
    const std::string text = std::to_string(port);
    return R"([{"host":"127.0.0.1","port":)" + text + R"(,"proxyUrl":"ws://127.0.0.1:)" + text +
           R"(/"}])";
}

// Reads a JSON string literal at text[at] (at its opening quote) into out and moves at past
// it; false when there is none.
bool ReadJsonString(std::string_view text, size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '"') {
        return false;
    }
    ++at;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        // Unescaped control characters end the read as a failure.
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
        if (c != '\\') {
            out += c;
            ++at;
            continue;
        }
        if (at + 1 >= text.size()) {
            return false;
        }
        const char escaped = text[at + 1];
        at += 2;
        // The two tables pair up by index: 'n' maps to a newline, 'b' to a backspace, and so on.
        static constexpr std::string_view kFrom = "\"\\/bfnrt";
        static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
        if (const size_t simple = kFrom.find(escaped); simple != std::string_view::npos) {
            out += kTo[simple];
            continue;
        }
        if (escaped != 'u') {
            return false;
        }
        // \uXXXX, a pair of them for a character past U+FFFF; a lone surrogate is U+FFFD.
        const auto unit = [&](size_t from) -> int {
            if (from + 4 > text.size()) {
                return -1;
            }
            int value = 0;
            for (size_t i = from; i < from + 4; ++i) {
                const int digit = HexDigit(text[i]);
                if (digit < 0) {
                    return -1;
                }
                value = value * 16 + digit;
            }
            return value;
        };
        const int first = unit(at);
        if (first < 0) {
            return false;
        }
        at += 4;
        char32_t c32 = static_cast<char32_t>(first);
        if (first >= 0xd800 && first <= 0xdbff && at + 1 < text.size() && text[at] == '\\' &&
            text[at + 1] == 'u') {
            const int second = unit(at + 2);
            // If the second unit is not a low surrogate, it is left in place to be read on the
            // next pass, and the first becomes U+FFFD.
            if (second >= 0xdc00 && second <= 0xdfff) {
                c32 = 0x10000 + ((static_cast<char32_t>(first) - 0xd800) << 10) +
                      (static_cast<char32_t>(second) - 0xdc00);
                at += 6;
            }
        }
        if (c32 >= 0xd800 && c32 <= 0xdfff) {
            c32 = 0xfffd;
        }
        AppendUtf8(out, c32);
    }
    // The text ran out before a closing quote.
    return false;
}

void SkipJsonSpace(std::string_view text, size_t& at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
}

// What the page may load and run: scripts only from the player's files (the page's settings
// are data, not script), WebAssembly compiled, no inline script and no eval, so that nothing a
// movie hands the page (a javascript: address) runs. Styles inline: the player makes its own.
// The movie's own requests may go anywhere its networking allows.
std::string ContentSecurityPolicy(std::string_view publicPath) {
    // An attribute's value: the path's own characters cannot end it or open an element.
    std::string path;
    // These characters become %XX. A space, for example, becomes %20, so it cannot split the
    // script-src list.
    for (const char c : publicPath) {
        if (c == '"' || c == '<' || c == '>' || c == '&' || c == '\'' || c == ';' || c == ' ') {
            path += "%" + std::string(1, "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4]) +
                    "0123456789ABCDEF"[c & 0xF];
        } else {
            path += c;
        }
    }
    return "default-src 'none'; script-src " + path +
           " 'wasm-unsafe-eval'; style-src 'unsafe-inline'; img-src 'self' data: blob:; "
           "media-src 'self' data: blob:; font-src 'self' data:; "
           "connect-src 'self' http: https: ws: wss: data: blob:; base-uri 'none'; "
           "form-action 'none'; frame-src 'none'; object-src 'none'";
}

// Compares without stopping at the first difference.
bool SameKey(std::string_view given, std::string_view expected) {
    // An empty expected key never matches. A length difference returns early; only equal lengths
    // are compared in full.
    if (expected.empty() || given.size() != expected.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

}  // namespace

// Four random words of eight hex digits each make 32 characters, taken low nibble first.
std::string NewPlayerPageKey() {
    std::random_device random;
    constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = random();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) {
            key += kDigits[bits & 0xF];
        }
    }
    return key;
}

// Player 3 under ORIGIN gives "ORIGIN/3/", and the page is then "ORIGIN/3/index.html".
std::string PlayerPageBase(std::string_view origin, int player) {
    return std::string(origin) + "/" + std::to_string(player) + "/";
}

std::string PlayerPageUrl(std::string_view origin, int player) {
    return PlayerPageBase(origin, player) + std::string(kPageName);
}

std::string PlayerFilesPath(std::string_view origin) {
    return std::string(origin) + "/" + std::string(kPlayerFilesFolder) + "/";
}

std::string ScriptStringLiteral(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    while (!text.empty()) {
        char32_t c = 0;
        size_t length = Utf8Sequence(text, c);
        if (length == 0) {
            c = 0xfffd;
            length = 1;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            // Escaping <, > and & keeps the text from closing the script element it is placed in.
            // U+2028 and U+2029 are escaped as line separators.
            case '<':
            case '>':
            case '&':
            case 0x2028:
            case 0x2029:
            case 0xfffd:
                AppendEscape(out, c);
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    AppendEscape(out, c);
                } else {
                    // Well-formed characters are copied as their original bytes.
                    out.append(text.substr(0, length));
                }
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string PlayerPageHtml(const PlayerPageSettings& settings) {
    std::array<char, 8> color{};
    // Only the low 24 bits are kept, so "#" plus six digits fits the buffer: 0x1a2b3c gives
    // "#1a2b3c".
    std::snprintf(color.data(), color.size(), "#%06x", settings.backgroundRgb & 0xffffffu);
    // Every string value goes through ScriptStringLiteral. The number, the boolean and the proxy
    // array are written directly.
    const std::string config =
        std::string(R"({"backgroundColor":)") + ScriptStringLiteral(color.data()) + R"(,"base":)" +
        ScriptStringLiteral(settings.base) + R"(,"callWaitMs":)" +
        std::to_string(settings.callWaitMs) + R"(,"key":)" + ScriptStringLiteral(settings.key) +
        R"(,"prepareOnly":)" + (settings.prepareOnly ? "true" : "false") + R"(,"publicPath":)" +
        ScriptStringLiteral(settings.publicPath) + R"(,"socketProxy":)" +
        SocketProxyJson(settings.socketProxyPort) + "}";
    const std::string files = "/" + std::string(kPlayerFilesFolder) + "/";
    // The settings are JSON in an element that runs nothing; host.js reads them.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
           ContentSecurityPolicy(settings.publicPath) +
           "\"><style>html,body{margin:0;width:100%;height:100%;overflow:hidden;background:" +
           color.data() +
           "}ruffle-player{display:block;width:100%;height:100%}</style>"
           "<script type=\"application/json\" id=\"launcher-player-config\">" +
           config + "</script><script src=\"" + files + "host.js\"></script><script src=\"" +
           files + "ruffle.js\"></script></head><body></body></html>";
}

std::string PlayerLoadMovieScript(int socketProxyPort) {
    return "launcherPlayer.loadMovie(" + SocketProxyJson(socketProxyPort) + ")";
}

// Worked case: name "f" with values {"a", "b"} gives launcherPlayer.callMovie("f",["a","b"]).
std::string PlayerCallMovieScript(std::string_view name, const std::vector<std::string>& values) {
    std::string script = "launcherPlayer.callMovie(" + ScriptStringLiteral(name) + ",[";
    for (size_t i = 0; i < values.size(); ++i) {
        script += (i == 0 ? "" : ",") + ScriptStringLiteral(values[i]);
    }
    return script + "])";
}

std::string PlayerPlayScript() {
    return "launcherPlayer.play()";
}

std::string PlayerStopScript() {
    return "launcherPlayer.stop()";
}

PlayerRequest RoutePlayerRequest(std::string_view url, std::string_view origin,
                                 std::string_view initiator,
                                 const std::function<std::string(int player)>& pageKey) {
    using Kind = PlayerRequest::Kind;
    PlayerRequest request;
    // The fragment is dropped first, so a '?' inside it cannot be taken for a query.
    url = url.substr(0, url.find('#'));
    const size_t queryAt = url.find('?');
    const std::string_view query =
        queryAt == std::string_view::npos ? std::string_view() : url.substr(queryAt + 1);
    std::string_view path = url.substr(0, queryAt);
    // The path must be the origin followed by '/'. Without this, an origin of "ORIGIN" would also
    // match "ORIGIN2/...".
    if (origin.empty() || !path.starts_with(origin) || path.substr(origin.size(), 1) != "/") {
        return request;
    }
    path.remove_prefix(origin.size() + 1);
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
        return request;
    }
    const std::string_view folder = path.substr(0, slash);
    std::string_view name = path.substr(slash + 1);
    // Player files need neither a key nor a particular initiator.
    if (folder == kPlayerFilesFolder) {
        if (IsPlainFileName(name)) {
            request.kind = Kind::kPlayerFile;
            request.name = name;
        }
        return request;
    }
    // The page's own requests: KEY/WHAT.
    std::string_view key;
    const size_t keyEnd = name.find('/');
    const bool keyed = keyEnd != std::string_view::npos;
    if (keyed) {
        key = name.substr(0, keyEnd);
        name.remove_prefix(keyEnd + 1);
    }
    // A folder that is not a valid player number gives 0, and the request comes back as an empty
    // kNotFound.
    request.player = PlayerNumber(folder);
    Kind kind = Kind::kNotFound;
    // The page and the movie are requested without a key, while call, fscommand and state need
    // one: "ORIGIN/3/KEY/call?x".
    if (name == kPageName && !keyed) {
        kind = Kind::kPage;
    } else if (name == kMovieName && !keyed) {
        kind = Kind::kMovie;
    } else if (!keyed) {
        kind = Kind::kNotFound;
    } else if (name == "call") {
        kind = Kind::kCall;
    } else if (name == "fscommand") {
        kind = Kind::kFsCommand;
    } else if (name == "state") {
        kind = Kind::kState;
    }
    if (request.player == 0 || kind == Kind::kNotFound) {
        return PlayerRequest{};
    }
    // A player's movie and calls are its own page's business, and its calls its script's.
    if ((kind != Kind::kPage && initiator != origin) ||
        (keyed && !SameKey(key, pageKey(request.player)))) {
        // A denied request keeps its player number but gets no text.
        request.kind = Kind::kDenied;
        return request;
    }
    request.kind = kind;
    if (kind == Kind::kCall || kind == Kind::kFsCommand || kind == Kind::kState) {
        // Only the query is decoded, and a query that is absent gives empty text.
        request.text = PercentDecoded(query);
    }
    return request;
}

// Chosen by suffix alone; "a.js.map" would be octet-stream.
std::string_view PlayerContentType(std::string_view name) {
    if (name.ends_with(".js")) {
        return "text/javascript";
    }
    if (name.ends_with(".wasm")) {
        return "application/wasm";
    }
    if (name.ends_with(".html")) {
        return "text/html";
    }
    return "application/octet-stream";
}

// Accepts exactly ["command","args"], with JSON whitespace allowed around each token. Any other
// shape, or anything trailing, returns two empty strings.
std::pair<std::string, std::string> ParseFsCommandText(std::string_view text) {
    std::string command;
    std::string args;
    size_t at = 0;
    SkipJsonSpace(text, at);
    bool read = at < text.size() && text[at++] == '[';
    SkipJsonSpace(text, at);
    read = read && ReadJsonString(text, at, command);
    SkipJsonSpace(text, at);
    read = read && at < text.size() && text[at++] == ',';
    SkipJsonSpace(text, at);
    read = read && ReadJsonString(text, at, args);
    SkipJsonSpace(text, at);
    read = read && at < text.size() && text[at++] == ']';
    SkipJsonSpace(text, at);
    if (!read || at != text.size()) {
        return {};
    }
    return {std::move(command), std::move(args)};
}

}  // namespace launcher::ui
