/*
 * Plays a Flash movie in a web view by serving the player page, its script, the player files and
 * the movie from memory through resource requests at kPlayerOrigin. Loading a movie stores its
 * bytes and navigates to the player page. Answer then builds that page with a fresh key, hands out
 * the movie and files, and turns the page's call, fscommand and state requests into deferred
 * handler calls. Scripts sent before the page has loaded wait in waitingScripts and run when the
 * last requested navigation completes. Without a web view the calls do nothing, and
 * handlers.unavailable is told.
 */
#include "ui/win32/MoviePlayer.h"

#include <shlobj.h>

#include "app/InvokeXml.h"
#include "app/Skin.h"
#include "platform/File.h"
#include "support/Log.h"
#include "ui/model/PlayerPage.h"

namespace launcher::winui {
namespace {

// Each player has a web view of its own, so every page is player 1's.
constexpr int kPlayerId = 1;
// The largest movie read from a file.
constexpr uintmax_t kMaxMovieBytes = uintmax_t{1} << 30;

// Copies text into the shared, immutable byte vector that a WebResponse body holds.
std::shared_ptr<const std::vector<unsigned char>> Bytes(std::string_view text) {
    return std::make_shared<const std::vector<unsigned char>>(text.begin(), text.end());
}

// Reorders a COLORREF (0x00BBGGRR) into 0xRRGGBB for the page settings; e.g. RGB(0x11, 0x22,
// 0x33), stored as 0x00332211, becomes 0x112233.
uint32_t Rgb(COLORREF color) {
    return (static_cast<uint32_t>(GetRValue(color)) << 16) |
           (static_cast<uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
}

}  // namespace

// Joins the local application-data folder, the executable's file name without its extension (or
// "launcher" if that is empty) and "WebView2". If the known folder cannot be found, the result is
// an empty path rather than a relative one.
std::filesystem::path WebViewDataFolder() {
    std::filesystem::path folder;
    PWSTR local = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
        folder = local;
    }
    ::CoTaskMemFree(local);
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring name = std::filesystem::path(program).stem().wstring();
    return folder.empty() ? folder : folder / (name.empty() ? L"launcher" : name) / L"WebView2";
}

MoviePlayer::MoviePlayer(HWND parent, AssetArchive* archive, Handlers handlers)
    : archive(archive), handlers(std::move(handlers)) {
    WebView::Options options;
    options.userDataFolder = WebViewDataFolder();
    // The filter covers every address under the player origin, which Answer serves.
    options.resourceFilters = {std::string(kPlayerOrigin) + "/*"};
    options.background = RGB(0, 0, 0);
    WebView::Handlers events;
    // The page shows the program's own pages only; a movie's links never take it elsewhere.
    events.navigationStarting = [](const std::string& url) {
        // rfind from position 0 is a prefix test: it is true only for addresses that start with
        // the origin followed by a slash, so a look-alike host such as the origin with extra
        // letters does not pass.
        return url.rfind(std::string(kPlayerOrigin) + "/", 0) == 0;
    };
    events.navigationCompleted = [this](const std::string&, bool succeeded) {
        // Only the page of the last movie runs the calls made for it.
        if (pendingNavigations > 0 && --pendingNavigations > 0) {
            return;
        }
        pageReady = succeeded;
        if (!succeeded) {
            return;
        }
        std::vector<std::string> scripts;
        // Swapped out so that the queue is empty once they have run. A failed page returned above
        // and keeps the queue for the next load.
        scripts.swap(waitingScripts);
        for (const std::string& script : scripts) {
            view->ExecuteScript(script);
        }
    };
    events.resourceRequested = [this](const std::string& url) { return Answer(url); };
    events.keyPressed = [this](UINT key, bool repeat) {
        // Without a keyPressed handler, the key stays with the movie.
        return this->handlers.keyPressed && this->handlers.keyPressed(key, repeat);
    };
    // A failure of a web view that was already made is reported with the same text as a missing
    // runtime.
    events.failed = [this](const std::string& why) {
        ostlib::Log(ostlib::LogLevel::kError, "movie player: {}", why);
        if (this->handlers.unavailable) {
            this->handlers.unavailable(MissingRuntimeText());
        }
    };
    std::string whyNot;
    // Create fills whyNot only for the log when it returns null.
    view = WebView::Create(parent, options, std::move(events), &whyNot);
    if (view == nullptr) {
        ostlib::Log(ostlib::LogLevel::kError, "movie player: {}", whyNot);
        if (this->handlers.unavailable) {
            this->handlers.unavailable(MissingRuntimeText());
        }
    }
}

MoviePlayer::~MoviePlayer() {
    if (view != nullptr) {
        view->Close();
    }
}

// Empty bytes are refused and leave the current movie in place. playing is set even without a
// view, though nothing shows then. The page that the navigation loads asks for the movie through
// Answer.
bool MoviePlayer::LoadMovieFromBytes(std::vector<unsigned char> bytes) {
    if (bytes.empty()) {
        return false;
    }
    movie = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
    playing = true;
    if (view != nullptr) {
        // pageReady goes false before navigating, so calls made from now on wait for the new page
        // instead of running in the old one.
        pageReady = false;
        ++pendingNavigations;
        view->Navigate(ui::PlayerPageUrl(kPlayerOrigin, kPlayerId));
    }
    return true;
}

bool MoviePlayer::LoadMovieFromFile(const std::filesystem::path& file) {
    const std::optional<std::string> bytes = platform::ReadSmallFile(file, kMaxMovieBytes);
    // Gives false when the file was not read within kMaxMovieBytes or is empty.
    return bytes && LoadMovieFromBytes(std::vector<unsigned char>(bytes->begin(), bytes->end()));
}

void MoviePlayer::CallFunction(const std::string& invokeXml) {
    const std::optional<InvokeCall> call = ParseInvoke(invokeXml);
    // Malformed invoke XML, or no movie loaded yet, drops the call without queuing it.
    if (!call || movie == nullptr) {
        return;
    }
    RunWhenPageReady(ui::PlayerCallMovieScript(call->name, call->values));
}

void MoviePlayer::Play() {
    playing = true;
    RunWhenPageReady(ui::PlayerPlayScript());
}

void MoviePlayer::Stop() {
    playing = false;
    RunWhenPageReady(ui::PlayerStopScript());
}

void MoviePlayer::RunWhenPageReady(const std::string& script) {
    // Without a view, the script is dropped rather than queued.
    if (view == nullptr) {
        return;
    }
    if (pageReady) {
        view->ExecuteScript(script);
    } else {
        waitingScripts.push_back(script);
    }
}

void MoviePlayer::SetBounds(const RECT& bounds) {
    if (view != nullptr) {
        view->SetBounds(bounds);
    }
}

void MoviePlayer::SetVisible(bool visible) {
    if (view != nullptr) {
        view->SetVisible(visible);
    }
}

void MoviePlayer::Focus() {
    if (view != nullptr) {
        view->Focus();
    }
}

void MoviePlayer::ClearCache() {
    if (view != nullptr) {
        view->ClearCache();
    }
}

// host.js comes from the script compiled into the program, built once in a function-local static.
// Other names are read from the archive under kPlayerFilesFolder and cached in files, so each is
// read at most once. A missing entry is not cached and is looked up again on the next request.
std::shared_ptr<const std::vector<unsigned char>> MoviePlayer::PlayerFile(const std::string& name) {
    if (name == "host.js") {
        static const auto script = std::make_shared<const std::vector<unsigned char>>(
            kPlayerHostScript, kPlayerHostScript + kPlayerHostScriptSize);
        return script;
    }
    if (const auto known = files.find(name); known != files.end()) {
        return known->second;
    }
    if (archive == nullptr) {
        return nullptr;
    }
    std::optional<AssetArchive::Bytes> bytes = archive->ReadEntry(kPlayerFilesFolder + name);
    if (!bytes) {
        return nullptr;
    }
    auto file = std::make_shared<const std::vector<unsigned char>>(bytes->begin(), bytes->end());
    files.emplace(name, file);
    return file;
}

std::optional<WebResponse> MoviePlayer::Answer(const std::string& url) {
    // Only this player's page runs in its view, so every request comes from its origin.
    const ui::PlayerRequest request = ui::RoutePlayerRequest(
        url, kPlayerOrigin, kPlayerOrigin,
        [this](int id) { return id == kPlayerId ? pageKey : std::string(); });
    WebResponse response;
    switch (request.kind) {
        case ui::PlayerRequest::Kind::kPlayerFile:
            response.body = PlayerFile(request.name);
            if (response.body == nullptr) {
                return std::nullopt;
            }
            response.contentType = ui::PlayerContentType(request.name);
            return response;
        case ui::PlayerRequest::Kind::kPage: {
            if (request.player != kPlayerId) {
                return std::nullopt;
            }
            // Every page its own secret: calls of a page that is gone are refused.
            pageKey = ui::NewPlayerPageKey();
            ui::PlayerPageSettings settings;
            settings.key = pageKey;
            settings.base = ui::PlayerPageBase(kPlayerOrigin, kPlayerId);
            settings.publicPath = ui::PlayerFilesPath(kPlayerOrigin);
            settings.socketProxyPort = socketProxyPort;
            // The page takes the colour as 0xRRGGBB, so the COLORREF is reordered.
            settings.backgroundRgb = Rgb(background);
            response.body = Bytes(ui::PlayerPageHtml(settings));
            response.contentType = ui::PlayerContentType("index.html");
            return response;
        }
        case ui::PlayerRequest::Kind::kMovie:
            // A movie request before any movie is loaded, or one for another player, gets no
            // answer.
            if (request.player != kPlayerId || movie == nullptr) {
                return std::nullopt;
            }
            response.body = movie;
            response.contentType = ui::PlayerContentType("movie.swf");
            return response;
        case ui::PlayerRequest::Kind::kCall:
        case ui::PlayerRequest::Kind::kFsCommand:
        case ui::PlayerRequest::Kind::kState: {
            // Answered at once, so that the page goes on; handled once the answer has gone.
            const std::string what = request.kind == ui::PlayerRequest::Kind::kCall ? "call"
                                     : request.kind == ui::PlayerRequest::Kind::kState
                                         ? "state"
                                         : "fscommand";
            // An empty body answers the page at once. The handler runs later through deferred,
            // outside the web view's event, with what and the request's text copied into the call.
            response.body = Bytes("");
            response.contentType = "text/plain";
            deferred.Post([this, what, text = request.text] { OnPageRequest(what, text); });
            return response;
        }
        case ui::PlayerRequest::Kind::kDenied:
            // The movie's own request for the calls that only the page's script makes.
            ostlib::Log(ostlib::LogLevel::kError, "movie player: refused a request for {}",
                        url.substr(0, url.find('?')));
            break;
        case ui::PlayerRequest::Kind::kNotFound:
            break;
    }
    // Denied and not-found requests fall through to no answer.
    return std::nullopt;
}

// Routes a deferred page request to its handler by kind, and a missing handler drops it. The state
// "loaded" reports true, a state starting with "failed" reports false, and any other state is
// ignored.
void MoviePlayer::OnPageRequest(const std::string& what, const std::string& text) {
    if (what == "call") {
        if (handlers.call) {
            handlers.call(text);
        }
    } else if (what == "fscommand") {
        // The fscommand text is split into the command and its arguments before the handler sees
        // it.
        const auto [command, args] = ui::ParseFsCommandText(text);
        if (handlers.fsCommand) {
            handlers.fsCommand(command, args);
        }
    } else if (what == "state") {
        const bool loaded = text == "loaded";
        if ((loaded || text.rfind("failed", 0) == 0) && handlers.loaded) {
            handlers.loaded(loaded);
        }
    }
}

}  // namespace launcher::winui
