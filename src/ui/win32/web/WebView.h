#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Microsoft Edge WebView2 as the Win32 front end uses it: web areas of the launcher window and
// the movie player's page. The runtime is found and loaded at run time (no SDK, no loader
// library needed); everything here runs on the thread that made the window (the GUI thread),
// and the runtime's events arrive through that thread's message loop.
namespace launcher::winui {

// The installed Evergreen WebView2 runtime.
struct WebViewRuntime {
    std::wstring version;             // "109.0.1518.140"
    std::filesystem::path folder;     // the folder of that version, holding msedgewebview2.exe
    std::filesystem::path clientDll;  // EBWebView\<arch>\EmbeddedBrowserWebView.dll in it
};

// The runtime as its registry values name it (the Clients key of the runtime's EdgeUpdate
// entry, machine-wide and per-user, in both registry views), when one is installed and its
// files are there.
std::optional<WebViewRuntime> FindWebViewRuntime();

// What a player reads when there is no runtime: what is missing and where Microsoft offers it.
std::string MissingRuntimeText();

// An answer to a request the page makes for an address under one of the view's filters.
struct WebResponse {
    int status = 200;
    std::string reason = "OK";
    std::string contentType;
    // Shared so that large files (the player's WebAssembly) are not copied per request.
    std::shared_ptr<const std::vector<unsigned char>> body;
};

// One web view in a window of the caller's (a child, or an owned window of its own).
//
//   WebView::Handlers handlers;
//   handlers.navigationStarting = [](const std::string& url) { return true; };
//   auto view = WebView::Create(hostWindow, options, handlers, &whyNot);
//   view->SetBounds(rect);
//   view->Navigate("https://example.com/");
//
// Creation completes later, from the message loop: until then the calls below are kept and
// carried out, in order, once the view exists. A view whose creation failed reports it
// through handlers.failed and ignores further calls.
class WebView {
public:
    struct Options {
        // The runtime's profile folder (under %LOCALAPPDATA%). Empty: the runtime's default.
        std::filesystem::path userDataFolder;
        // Address patterns (WebView2's wildcard syntax, "https://game.invalid/*") whose
        // requests go to handlers.resourceRequested instead of the network.
        std::vector<std::string> resourceFilters;
        // Extra command-line switches for the runtime's browser process; empty for none.
        std::string browserArguments;
        // The colour shown before the first page draws (0x00BBGGRR; no transparency).
        COLORREF background = RGB(255, 255, 255);
        // Script dialogs (alert, confirm, prompt), the context menu and the developer tools
        // stay off whatever this says; the page's zoom keys too.
    };

    struct Handlers {
        // The top frame is about to go to url (a link, a script, a redirect). False cancels.
        std::function<bool(const std::string& url)> navigationStarting;
        // A navigation of the top frame ended: its address, and whether the page loaded.
        std::function<void(const std::string& url, bool succeeded)> navigationCompleted;
        // The page asked for a new window showing url; no window opens whatever is done here.
        std::function<void(const std::string& url)> newWindowRequested;
        // chrome.webview.postMessage(text) from the page, as the string it posted; messages
        // that are not strings are dropped.
        std::function<void(const std::string& message)> messageReceived;
        // A request under Options::resourceFilters: the answer, or nothing for 404.
        std::function<std::optional<WebResponse>(const std::string& url)> resourceRequested;
        // A key went down while the page had the keyboard, one that the browser handles before
        // the page (function keys, Escape, keys with Ctrl or Alt): its virtual-key code and
        // whether it repeats a key held down. True takes it from the page.
        std::function<bool(UINT virtualKey, bool repeat)> keyPressed;
        // The view could not be made (no runtime, the runtime refused): why, in a line.
        std::function<void(const std::string& why)> failed;
        // The view exists (creation completed); optional.
        std::function<void()> created;
    };

    // Starts making the view inside parent. Nothing, with *whyNot set, when no runtime is
    // installed or it cannot be loaded; creation failures after that go to handlers.failed.
    static std::unique_ptr<WebView> Create(HWND parent, const Options& options, Handlers handlers,
                                           std::string* whyNot = nullptr);

    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // True once creation completed and until it failed or Close.
    bool IsCreated() const;

    void Navigate(const std::string& url);
    // The view's rectangle in its parent's client coordinates.
    void SetBounds(const RECT& bounds);
    void SetVisible(bool visible);
    // Runs script in the top frame; its result is not awaited.
    void ExecuteScript(const std::string& script);
    // Gives the view the keyboard focus.
    void Focus();
    // Deletes the profile's cached HTTP data (the browser's cache of pages and files).
    void ClearCache();
    // Ends the view; later calls do nothing.
    void Close();

private:
    struct Impl;
    explicit WebView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace launcher::winui
