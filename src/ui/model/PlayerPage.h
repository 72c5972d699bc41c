#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The movie player's page as both desktop front ends serve it: its HTML, the addresses under
// the origin the front end serves it at (app://game in Qt WebEngine, https://game.invalid in
// WebView2), the scripts that drive it (page/host.js's launcherPlayer) and what its requests
// mean.
//
//   ORIGIN/ruffle/NAME              the player's files and host.js
//   ORIGIN/N/index.html             the page of player N
//   ORIGIN/N/movie.swf              player N's movie
//   ORIGIN/N/KEY/call?TEXT          the movie's external-interface call (invoke XML)
//   ORIGIN/N/KEY/fscommand?TEXT     an FSCommand: ["command","args"]
//   ORIGIN/N/KEY/state?TEXT         "prepared", "loaded", "drawn" (the movie's first frame is
//                                   on screen) or "failed: why"
//
// KEY is the page's own secret, new with every page: the page's script makes these requests,
// and a movie, which can make requests of its own (a URLLoader, loadVariables), cannot learn
// it. The page runs no script but its own files (its Content-Security-Policy), so a movie's
// javascript: addresses do nothing.
namespace launcher::ui {

// How long a call of the launcher waits for the movie to register its function.
inline constexpr int kPlayerCallWaitMs = 20000;

// "ORIGIN/N/": the folder of player N's page, movie and calls.
std::string PlayerPageBase(std::string_view origin, int player);
// "ORIGIN/N/index.html".
std::string PlayerPageUrl(std::string_view origin, int player);
// "ORIGIN/ruffle/": the folder of the player's files.
std::string PlayerFilesPath(std::string_view origin);

struct PlayerPageSettings {
    // PlayerPageBase of the page.
    std::string base;
    // PlayerFilesPath of the page's origin.
    std::string publicPath;
    // The movie's sockets to 127.0.0.1 at this port go to the resource server's WebSocket
    // transport; 0: no socket is carried.
    int socketProxyPort = 0;
    // 0xRRGGBB, shown where the movie draws nothing.
    uint32_t backgroundRgb = 0;
    int callWaitMs = kPlayerCallWaitMs;
    // The page compiles the player with an empty movie and waits for loadMovie.
    bool prepareOnly = false;
    // The page's secret for its calls (NewPlayerPageKey).
    std::string key;
};

// A fresh page secret: 128 random bits as 32 hexadecimal digits.
std::string NewPlayerPageKey();

// The page: its Content-Security-Policy, its settings as JSON data (read by host.js), then
// host.js and the player's script.
std::string PlayerPageHtml(const PlayerPageSettings& settings);

// The script that plays the movie in a prepared page (its sockets as the port says).
std::string PlayerLoadMovieScript(int socketProxyPort);
// The script that calls the function the movie registered, with string arguments; the page
// holds the call until the movie has registered the function.
std::string PlayerCallMovieScript(std::string_view name, const std::vector<std::string>& values);
std::string PlayerPlayScript();
std::string PlayerStopScript();

struct PlayerRequest {
    enum class Kind {
        kNotFound,
        // A movie or a call asked for by a document of another origin.
        kDenied,
        kPlayerFile,
        kPage,
        kMovie,
        kCall,
        kFsCommand,
        kState,
    };
    Kind kind = Kind::kNotFound;
    // Which player's page, movie or call.
    int player = 0;
    // kPlayerFile: the file's name, letters, digits, ".", "_" and "-", not starting with ".".
    std::string name;
    // kCall, kFsCommand, kState: the query, percent-decoded (bytes as they were sent).
    std::string text;
};

// What a request to url means. origin is where the pages are served ("app://game"); initiator
// is the origin of the document that asked (empty for a navigation). A page is served to
// anyone; a player's movie only when the initiator is the origin itself, since other pages
// (the operator's page) share the web engine's profile; its calls only besides with the key
// that pageKey answers for the player (empty: none is accepted). Whether player N exists is the
// front end's business.
PlayerRequest RoutePlayerRequest(std::string_view url, std::string_view origin,
                                 std::string_view initiator,
                                 const std::function<std::string(int player)>& pageKey);

// The Content-Type for a file or request by its name: .js, .wasm, .html, else bytes.
std::string_view PlayerContentType(std::string_view name);

// The command and arguments of an FSCommand's text; both empty when the text is not a JSON
// array of two strings.
std::pair<std::string, std::string> ParseFsCommandText(std::string_view text);

// text as a JSON string literal that may stand inside an HTML <script> element and in a
// script: "<", ">", "&", U+2028 and U+2029 are escaped too, and bytes that are not UTF-8 become
// U+FFFD.
std::string ScriptStringLiteral(std::string_view text);

}  // namespace launcher::ui
