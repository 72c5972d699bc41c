/*
 * Runs the skin's opening movie in a topmost, colour-keyed popup that covers a monitor, and ends
 * the window with a result that depends on how the movie finishes. The paths that lead on to the
 * launcher window set launcherWindowRequested and then End with OK: the movie's "end" call,
 * Escape, no player, no movie, or a movie that failed to load. The "quit" fscommand and closing
 * the window end with Cancel. The movie's quit call ends with OK without asking for the launcher
 * window.
 */
#include "ui/win32/OpeningWindow.h"

#include "app/FrontEndCommand.h"
#include "app/LauncherApp.h"
#include "app/Skin.h"
#include "app/Text.h"
#include "support/Log.h"
#include "ui/win32/MoviePlayer.h"

namespace launcher::winui {
namespace {

constexpr char kMovieEntry[] = "config/launcher.swf";

}  // namespace

OpeningWindow::OpeningWindow(LauncherApp& app) : app(app) {
    // The window is sized to a monitor's rectangle. If creation fails, nothing else is set up.
    Create(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_APPWINDOW,
           WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU | WS_CLIPCHILDREN,
           Utf8ToWide(app.GetConfig().title), MonitorRectOf(nullptr));
    if (Handle() == nullptr) {
        return;
    }
    // White is keyed out exactly: the desktop shows there, and takes the clicks.
    ::SetLayeredWindowAttributes(Handle(), kColorKey, 0, LWA_COLORKEY);
    MoviePlayer::Handlers handlers;
    handlers.call = [this](const std::string& request) { OnFlashCall(request); };
    handlers.fsCommand = [this](const std::string& command, const std::string&) {
        if (command == "quit") {
            End(FrontEnd::kResultCancel);
        }
    };
    handlers.unavailable = [this](const std::string&) {
        // Without a player the movie cannot ask for the launcher window: it follows at once.
        launcherWindowRequested = true;
        End(FrontEnd::kResultOk);
    };
    // A successful load needs nothing here; only a failure moves on to the launcher window.
    handlers.loaded = [this](bool loaded) {
        if (!loaded) {
            ostlib::Log(ostlib::LogLevel::kError, "front end: the opening movie did not load");
            launcherWindowRequested = true;
            End(FrontEnd::kResultOk);
        }
    };
    // Escape ends the movie for the launcher window, also while the movie has the keyboard.
    handlers.keyPressed = [this](UINT key, bool) {
        if (key != VK_ESCAPE) {
            return false;
        }
        launcherWindowRequested = true;
        End(FrontEnd::kResultOk);
        return true;
    };
    movie = std::make_unique<MoviePlayer>(Handle(), app.GetArchive(), std::move(handlers));
    // The page's background is the colour key too, so where the movie draws nothing, the desktop
    // shows through.
    movie->SetBackgroundColor(kColorKey);
    RECT client{};
    ::GetClientRect(Handle(), &client);
    // The player covers the whole client area.
    movie->SetBounds(client);
    AssetArchive* archive = app.GetArchive();
    std::optional<AssetArchive::Bytes> bytes =
        archive != nullptr ? archive->ReadEntry(kMovieEntry) : std::nullopt;
    // A missing archive, a missing entry or an empty movie each end the window from within the
    // constructor, asking for the launcher window.
    if (!bytes ||
        !movie->LoadMovieFromBytes(std::vector<unsigned char>(bytes->begin(), bytes->end()))) {
        ostlib::Log(ostlib::LogLevel::kError, "front end: no movie {}", kMovieEntry);
        launcherWindowRequested = true;
        End(FrontEnd::kResultOk);
    }
}

OpeningWindow::~OpeningWindow() = default;

void OpeningWindow::OnFlashCall(const std::string& request) {
    const std::vector<LinkEntry>& links = app.GetConfig().links;
    const FrontEndCommand command = ReadFrontEndCommand(request, links.size());
    switch (command.kind) {
        case FrontEndCommand::Kind::kOpenLink:
            // Links are numbered from 1, so link 1 opens links[0]; ReadFrontEndCommand is given
            // the link count.
            OpenInBrowser(links[static_cast<size_t>(command.link) - 1].url);
            break;
        case FrontEndCommand::Kind::kQuit:
            End(FrontEnd::kResultOk);
            break;
        case FrontEndCommand::Kind::kMinimize:
            ::ShowWindow(Handle(), SW_MINIMIZE);
            break;
        case FrontEndCommand::Kind::kEnd:
            // The movie is stopped before the window ends.
            movie->Stop();
            launcherWindowRequested = true;
            End(FrontEnd::kResultOk);
            break;
        case FrontEndCommand::Kind::kNone:
            break;
    }
}

LRESULT OpeningWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // White is the colour key, so the window is see-through until the movie draws. Returning 1
        // marks the background as erased.
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(Handle(), &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client,
                       static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
            return 1;
        }
        case WM_KEYDOWN:
            // Escape ends the movie for the launcher window: never trapped behind a movie.
            if (wParam == VK_ESCAPE) {
                launcherWindowRequested = true;
                End(FrontEnd::kResultOk);
                return 0;
            }
            break;
        // Closing the window, e.g. from the system menu, ends the run with Cancel and no launcher
        // window.
        case WM_CLOSE:
            End(FrontEnd::kResultCancel);
            return 0;
        default:
            break;
    }
    return Window::OnMessage(message, wParam, lParam);
}

}  // namespace launcher::winui
