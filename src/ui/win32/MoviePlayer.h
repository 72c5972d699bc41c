#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/win32/Window.h"
#include "ui/win32/web/WebView.h"

namespace launcher {
class AssetArchive;
}

namespace launcher::winui {

// The Flash movie player of the Windows front end: the player's page (the same page and script
// as on Linux) in a WebView2 child of the parent window, served from the program through
// resource requests at kPlayerOrigin. The player's files come from the skin's archive
// ("player/NAME", added by launcher-pack), the page script from the program. Movies are loaded
// from bytes, never from an address.
//
//   MoviePlayer movie(window, archive, handlers);
//   movie.SetSocketProxyPort(port);
//   movie.LoadMovieFromFile(path);
//   movie.CallFunction(invokeXml);   // reaches the movie once it registered the function
class MoviePlayer {
public:
    static constexpr char kPlayerOrigin[] = "https://game.invalid";
    // The folder of the archive that holds the player's files.
    static constexpr char kPlayerFilesFolder[] = "player/";

    struct Handlers {
        // The movie called an external-interface function: its invoke XML.
        std::function<void(const std::string& request)> call;
        std::function<void(const std::string& command, const std::string& args)> fsCommand;
        // The movie was loaded and runs (true), or could not be loaded (false).
        std::function<void(bool loaded)> loaded;
        // No web view can be made (no runtime): what the player is told.
        std::function<void(const std::string& text)> unavailable;
        // Keys that the browser sees before the movie (function keys, Escape, keys with Ctrl
        // or Alt), pressed while the movie has the keyboard: the virtual-key code and whether it
        // repeats a key held down; true takes it from the movie.
        std::function<bool(UINT virtualKey, bool repeat)> keyPressed;
    };

    MoviePlayer(HWND parent, AssetArchive* archive, Handlers handlers);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // False when no runtime could be loaded (handlers.unavailable was told).
    bool Available() const { return view != nullptr; }

    void SetSocketProxyPort(int port) { socketProxyPort = port; }
    // 0x00BBGGRR, shown where the movie draws nothing.
    void SetBackgroundColor(COLORREF color) { background = color; }

    bool LoadMovieFromBytes(std::vector<unsigned char> bytes);
    bool LoadMovieFromFile(const std::filesystem::path& file);
    void CallFunction(const std::string& invokeXml);
    void Play();
    void Stop();
    bool IsPlaying() const { return playing; }

    void SetBounds(const RECT& bounds);
    void SetVisible(bool visible);
    void Focus();
    // Deletes the web engine's cached files.
    void ClearCache();

    // The request handler, for tests: the answer to a page's request of url.
    std::optional<WebResponse> Answer(const std::string& url);

private:
    void RunWhenPageReady(const std::string& script);
    void OnPageRequest(const std::string& what, const std::string& text);
    std::shared_ptr<const std::vector<unsigned char>> PlayerFile(const std::string& name);

    AssetArchive* archive;
    Handlers handlers;
    std::unique_ptr<WebView> view;
    std::shared_ptr<const std::vector<unsigned char>> movie;
    std::map<std::string, std::shared_ptr<const std::vector<unsigned char>>> files;
    int socketProxyPort = 0;
    // The secret of the page served last: its script's calls carry it.
    std::string pageKey;
    COLORREF background = RGB(0, 0, 0);
    bool playing = false;
    bool pageReady = false;
    // Pages asked for and not yet loaded or failed.
    int pendingNavigations = 0;
    std::vector<std::string> waitingScripts;
    // The page's calls are handled outside of the web view's events; last, so that it goes
    // first and drops the calls still waiting.
    DeferredCalls deferred;
};

// The page script (page/host.js), carried in the program.
extern const unsigned char kPlayerHostScript[];
extern const size_t kPlayerHostScriptSize;

}  // namespace launcher::winui

namespace launcher::winui {

// The web engine's profile of the launcher's pages: %LOCALAPPDATA%\<program's name>\WebView2.
std::filesystem::path WebViewDataFolder();

}  // namespace launcher::winui
