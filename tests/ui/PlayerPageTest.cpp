/*
 * Checks the pure functions behind the embedded player's page: the addresses under an origin, the
 * page HTML with its content security policy and JSON configuration block, the escaping of script
 * string literals, page keys, the scripts that call into the page, request routing, content types
 * and fscommand parsing. Each test compares exact strings or fields, so any change to a format or
 * a key order must be made here too.
 */
#include "ui/model/PlayerPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace launcher::ui;
using Kind = PlayerRequest::Kind;

// Given without a trailing slash; each helper adds the "/" itself, as the expected addresses show.
constexpr char kOrigin[] = "app://game";

TEST(PlayerPageTest, AddressesUnderTheOrigin) {
    // The base is origin, "/", the player number and a closing "/", so relative URLs resolve
    // inside that player's folder.
    EXPECT_EQ(PlayerPageBase(kOrigin, 3), "app://game/3/");
    // The page URL is the base plus "index.html": 12 gives ".../12/index.html".
    EXPECT_EQ(PlayerPageUrl("https://game.invalid", 12), "https://game.invalid/12/index.html");
    EXPECT_EQ(PlayerFilesPath("https://game.invalid"), "https://game.invalid/ruffle/");
}

TEST(PlayerPageTest, PageCarriesItsSettings) {
    PlayerPageSettings settings;
    settings.base = PlayerPageBase(kOrigin, 1);
    settings.publicPath = PlayerFilesPath(kOrigin);
    settings.socketProxyPort = 4321;
    // 0x3366cc comes out as "#3366cc" twice: in the body background style and in the config's
    // backgroundColor.
    settings.backgroundRgb = 0x3366cc;
    settings.key = "0123abcd";
    // The expected page pins the whole layout: scripts are allowed only from publicPath (plus
    // WebAssembly compilation), config keys are in sorted order, callWaitMs and prepareOnly keep
    // their defaults of 20000 and false, and port 4321 gives one loopback proxy entry.
    EXPECT_EQ(PlayerPageHtml(settings),
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
              "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
              "script-src app://game/ruffle/ 'wasm-unsafe-eval'; style-src 'unsafe-inline'; "
              "img-src 'self' data: blob:; media-src 'self' data: blob:; font-src 'self' data:; "
              "connect-src 'self' http: https: ws: wss: data: blob:; base-uri 'none'; "
              "form-action 'none'; frame-src 'none'; object-src 'none'\"><style>"
              "html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#3366cc}"
              "ruffle-player{display:block;width:100%;height:100%}</style>"
              "<script type=\"application/json\" id=\"launcher-player-config\">"
              "{\"backgroundColor\":\"#3366cc\","
              "\"base\":\"app://game/1/\",\"callWaitMs\":20000,\"key\":\"0123abcd\","
              "\"prepareOnly\":false,"
              "\"publicPath\":\"app://game/ruffle/\",\"socketProxy\":[{\"host\":\"127.0.0.1\","
              "\"port\":4321,\"proxyUrl\":\"ws://127.0.0.1:4321/\"}]}</script>"
              "<script src=\"/ruffle/host.js\"></script>"
              "<script src=\"/ruffle/ruffle.js\"></script></head><body></body></html>");

    // A zero port means no proxy, so the list becomes empty rather than holding a port-0 entry.
    settings.socketProxyPort = 0;
    settings.prepareOnly = true;
    settings.callWaitMs = 50;
    settings.backgroundRgb = 0xff000000;  // only the colour counts
    const std::string page = PlayerPageHtml(settings);
    // Only the low 24 bits are written: 0xff000000 gives #000000.
    EXPECT_NE(page.find("background:#000000}"), std::string::npos) << page;
    // The changed fields are searched for as adjacent keys, so this also checks that the sorted
    // order holds.
    EXPECT_NE(page.find("\"callWaitMs\":50,\"key\":\"0123abcd\",\"prepareOnly\":true,"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("\"socketProxy\":[]}"), std::string::npos) << page;
}

// Hostile base and publicPath values must not end the JSON block or the policy attribute.
TEST(PlayerPageTest, SettingsCannotLeaveTheirScript) {
    PlayerPageSettings settings;
    settings.base = "x/</script><script>alert(1)</script><!--\"";
    // An upper-case tag with a space before ">" still closes a script for an HTML parser, so
    // escaping cannot rely on an exact-case match.
    settings.publicPath = "</SCRIPT ><img src=x onerror=alert(1)>";
    const std::string page = PlayerPageHtml(settings);
    const std::string head = "<script type=\"application/json\" id=\"launcher-player-config\">";
    const size_t start = page.find(head);
    ASSERT_NE(start, std::string::npos);
    // The first "</script>" after the opening tag ends the block; an unescaped one injected by the
    // settings would cut the extracted config short.
    const size_t end = page.find("</script>", start);
    const std::string config = page.substr(start + head.size(), end - start - head.size());
    EXPECT_EQ(config.find('<'), std::string::npos) << config;
    // Nor can the player's path leave the policy (or add a source to it).
    const std::string policy =
        "script-src %3C/SCRIPT%20%3E%3Cimg%20src=x%20onerror=alert(1)%3E 'wasm-unsafe-eval';";
    // In the policy the path is percent-encoded ("<" as %3C, ">" as %3E, space as %20), so it
    // stays a single source token.
    EXPECT_NE(page.find(policy), std::string::npos) << page;
    EXPECT_NE(config.find(R"("base":"x/\u003c/script\u003e\u003cscript\u003ealert(1))"),
              std::string::npos)
        << config;
    // The comment opener is defused by the escaped "<", and the quote becomes \" followed by the
    // string's closing quote.
    EXPECT_NE(config.find(R"(\u003c!--\"")"), std::string::npos) << config;
}

// Each page gets a key of its own that nobody can guess.
TEST(PlayerPageTest, PageKeysAreFreshAndUnguessable) {
    // 32 hex digits carry 128 bits.
    const std::string first = NewPlayerPageKey();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    // A second call must give a different key.
    EXPECT_NE(NewPlayerPageKey(), first);
}

TEST(PlayerPageTest, ScriptStringLiterals) {
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {"", R"("")"},
        {"plain text 1", R"("plain text 1")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"a\nb\tc\x01\x7f", R"("a\nb\u0009c\u0001\u007f")"},
        {"</script>&", R"("\u003c/script\u003e\u0026")"},
        {"\xe6\xb8\xb8\xe6\x88\x8f \xf0\x9f\x8e\xae",
         "\"\xe6\xb8\xb8\xe6\x88\x8f \xf0\x9f\x8e\xae\""},
        // Line and paragraph separators end a line in older script engines.
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
        // Bytes that are not UTF-8: a lone continuation byte, a cut sequence, an overlong
        // "/", an encoded surrogate.
        {"a\x80"
         "b",
         R"("a\ufffdb")"},
        {"\xe6\xb8", R"("\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(ScriptStringLiteral(c.text), c.literal);
    }
}

TEST(PlayerPageTest, Scripts) {
    // Name and arguments are escaped string literals, and arguments go in an array as strings even
    // when numeric, as "6" is.
    EXPECT_EQ(PlayerCallMovieScript("ClientCallJs", {"6", "a\"b</script>"}),
              R"(launcherPlayer.callMovie("ClientCallJs",["6","a\"b\u003c/script\u003e"]))");
    EXPECT_EQ(PlayerCallMovieScript("Report", {}), R"(launcherPlayer.callMovie("Report",[]))");
    // loadMovie takes the same proxy list as the page config: port 0 gives an empty list.
    EXPECT_EQ(PlayerLoadMovieScript(0), "launcherPlayer.loadMovie([])");
    EXPECT_EQ(PlayerLoadMovieScript(80),
              R"(launcherPlayer.loadMovie([{"host":"127.0.0.1","port":80,)"
              R"("proxyUrl":"ws://127.0.0.1:80/"}]))");
}

// The cases fix the rules: the URL must be the origin followed by "/"; "ruffle/" plus one plain
// file name goes to any initiator with query and fragment dropped; "N/index.html" goes to any
// initiator when N is a positive decimal without a leading zero that fits an int; "N/movie.swf"
// and the keyed routes need the origin itself as initiator and the page's non-empty key, else
// kDenied with the player set; every other shape is kNotFound with player 0.
TEST(PlayerPageTest, Requests) {
    const std::string own = kOrigin;
    const struct {
        std::string url;
        std::string initiator;
        Kind kind;
        int player;
        std::string name;
        std::string text;
    } cases[] = {
        // The player's files, to anyone.
        {"app://game/ruffle/ruffle.js", "", Kind::kPlayerFile, 0, "ruffle.js", ""},
        {"app://game/ruffle/core.ruffle.c8015.js?v=1#top", "app://other", Kind::kPlayerFile, 0,
         "core.ruffle.c8015.js", ""},
        {"app://game/ruffle/72a20ef1c0b8.wasm", own, Kind::kPlayerFile, 0, "72a20ef1c0b8.wasm", ""},
        {"app://game/ruffle/", own, Kind::kNotFound, 0, "", ""},
        {"app://game/ruffle/..", own, Kind::kNotFound, 0, "", ""},
        {"app://game/ruffle/.hidden", own, Kind::kNotFound, 0, "", ""},
        {"app://game/ruffle/../1/movie.swf", own, Kind::kNotFound, 0, "", ""},
        {"app://game/ruffle/sub/ruffle.js", own, Kind::kNotFound, 0, "", ""},
        {"app://game/ruffle/..%2F1%2Fmovie.swf", own, Kind::kNotFound, 0, "", ""},
        {"app://game/ruffle/host.js\\x", own, Kind::kNotFound, 0, "", ""},
        // A player's page, to anyone (its navigation has no initiator).
        {"app://game/1/index.html", "", Kind::kPage, 1, "", ""},
        {"app://game/27/index.html?again", "https://example.com", Kind::kPage, 27, "", ""},
        // Its movie and calls, to its own origin only.
        {"app://game/2/movie.swf", own, Kind::kMovie, 2, "", ""},
        {"app://game/2/movie.swf", "", Kind::kDenied, 2, "", ""},
        {"app://game/2/movie.swf", "app://game.evil", Kind::kDenied, 2, "", ""},
        {"app://game/2/KEY2/call?%3Cinvoke%20name%3D%22a%22%2F%3E", own, Kind::kCall, 2, "",
         "<invoke name=\"a\"/>"},
        {"app://game/2/KEY2/call?%3Cinvoke/%3E", "https://example.com", Kind::kDenied, 2, "", ""},
        {"app://game/2/KEY2/fscommand?%5B%22quit%22%2C%22%22%5D", own, Kind::kFsCommand, 2, "",
         R"(["quit",""])"},
        {"app://game/2/KEY2/state?loaded", own, Kind::kState, 2, "", "loaded"},
        {"app://game/2/KEY2/state", own, Kind::kState, 2, "", ""},
        // Calls without the page's key: what a movie's own requests look like.
        {"app://game/2/call?x", own, Kind::kNotFound, 0, "", ""},
        {"app://game/2/state?loaded", own, Kind::kNotFound, 0, "", ""},
        {"app://game/2/KEY3/call?x", own, Kind::kDenied, 2, "", ""},
        {"app://game/2/KEY/call?x", own, Kind::kDenied, 2, "", ""},
        {"app://game/2//call?x", own, Kind::kDenied, 2, "", ""},
        {"app://game/3/KEY3/call?x", own, Kind::kDenied, 3, "", ""},  // no key: no such page
        {"app://game/2/KEY2/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://game/2/KEY2/movie.swf", own, Kind::kNotFound, 0, "", ""},
        {"app://game/2/KEY2/x/call?x", own, Kind::kNotFound, 0, "", ""},
        // Text as the page sent it: UTF-8 bytes, "+" and a stray "%" as they stand.
        {"app://game/2/KEY2/state?failed%3A%20%E6%B8%B8+50%%2", own, Kind::kState, 2, "",
         "failed: \xe6\xb8\xb8+50%%2"},
        {"app://game/2/KEY2/call?a%00b", own, Kind::kCall, 2, "", std::string("a\0b", 3)},
        // Anything else.
        {"app://game/2/other", own, Kind::kNotFound, 0, "", ""},
        {"app://game/2/index.html/x", own, Kind::kNotFound, 0, "", ""},
        {"app://game/0/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://game/01/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://game/-1/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://game/9999999999/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://game/x/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://game/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://game", own, Kind::kNotFound, 0, "", ""},
        {"app://game.evil/1/index.html", own, Kind::kNotFound, 0, "", ""},
        {"app://gamex/ruffle/ruffle.js", own, Kind::kNotFound, 0, "", ""},
        {"https://game.invalid/1/index.html", own, Kind::kNotFound, 0, "", ""},
    };
    // Player 2's page has the key "KEY2"; no other page has one.
    const auto keys = [](int player) { return player == 2 ? std::string("KEY2") : std::string(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " from " + c.initiator);
        // Text is the query percent-decoded byte by byte: "%3A" and "%20" decode, "+" and a "%"
        // without two hex digits stay as they are, and "%00" yields a NUL byte.
        const PlayerRequest request = RoutePlayerRequest(c.url, kOrigin, c.initiator, keys);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.player, c.player);
        EXPECT_EQ(request.name, c.name);
        EXPECT_EQ(request.text, c.text);
    }

    // The same routes under the origin WebView2 serves them at.
    const std::string https = "https://game.invalid";
    // Every player has the key "k" here, so only origin and initiator vary.
    const auto key = [](int) { return std::string("k"); };
    EXPECT_EQ(RoutePlayerRequest(https + "/ruffle/host.js", https, "", key).kind,
              Kind::kPlayerFile);
    EXPECT_EQ(RoutePlayerRequest(https + "/4/k/call?x", https, https, key).text, "x");
    // The app origin is not the https origin, so the same call is denied.
    EXPECT_EQ(RoutePlayerRequest(https + "/4/k/call?x", https, kOrigin, key).kind, Kind::kDenied);
}

// Only the final extension decides: .js, .wasm and .html get their types; anything else, ".map"
// after ".js" or an empty name included, gets application/octet-stream.
TEST(PlayerPageTest, ContentTypes) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"ruffle.js", "text/javascript"},     {"72a20ef1c0b8ceb37720.wasm", "application/wasm"},
        {"index.html", "text/html"},          {"movie.swf", "application/octet-stream"},
        {"call", "application/octet-stream"}, {"ruffle.js.map", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerContentType(c.name), c.type) << c.name;
    }
}

// The text must be exactly a JSON array of two strings, with whitespace allowed around tokens;
// escapes are decoded, a surrogate pair joins into one UTF-8 character and a lone surrogate
// becomes U+FFFD. Any other shape, a bad escape, a raw newline or trailing text gives two empty
// strings.
TEST(PlayerPageTest, FsCommandTexts) {
    const struct {
        std::string text;
        std::string command;
        std::string args;
    } cases[] = {
        {R"(["quit",""])", "quit", ""},
        {R"( [ "fullscreen" , "true" ] )", "fullscreen", "true"},
        {R"(["a\"b\\c\/d","\n\t\u0041"])", "a\"b\\c/d", "\n\tA"},
        {"[\"\xe6\xb8\xb8\",\"\\u6e38\\ud83c\\udfae\"]", "\xe6\xb8\xb8",
         "\xe6\xb8\xb8\xf0\x9f\x8e\xae"},
        // A lone surrogate, as JSON.stringify writes it.
        {R"(["\ud800x",""])", "\xef\xbf\xbdx", ""},
        // Anything but an array of two strings.
        {R"(["quit"])", "", ""},
        {R"(["quit","",""])", "", ""},
        {R"(["quit",5])", "", ""},
        {R"(["quit",""]x)", "", ""},
        {R"(["quit","\x"])", "", ""},
        {R"(["quit","\u12"])", "", ""},
        {"[\"a\nb\",\"\"]", "", ""},
        {R"(["quit",")", "", ""},
        {"", "", ""},
        {"quit", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [command, args] = ParseFsCommandText(c.text);
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(args, c.args);
    }
}

}  // namespace
