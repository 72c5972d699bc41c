#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/MessagePresenter.h"

namespace launcher {

class LauncherApp;
class UpdateFlow;

// Whatever shows the application's windows: the desktop front end or the headless one. The
// application decides which window comes next (LauncherApp::InitInstance); a front end shows
// the one it is asked for, modally, and reports how it ended, without starting another. The
// application calls it on its main thread, except RequestQuit and Post.
class FrontEnd : public MessagePresenter {
public:
    static constexpr int kNoWindow = -1;
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

    // How the opening movie ended: it asked for the launcher window ("end"), or the run ends
    // (its "quit", a closed or failed movie, a front end without the movie).
    enum class OpeningEnd { kLauncherWindow, kQuit };

    // Asks the loop that is running now (a window's or the headless one's) to end, as
    // cancelled, and every later window to end at once. Any thread may call it; it returns at
    // once, without waiting for the loop or calling into the application.
    virtual void RequestQuit() = 0;

    // Runs task on the front end's (the main) thread, soon, from its running loop. Any thread
    // may call it; it never runs task on the calling thread. Tasks still waiting when the
    // front end is destroyed are dropped.
    virtual void Post(std::function<void()> task) = 0;

    // An OK/Cancel question; true for OK. A front end that cannot ask answers Cancel.
    virtual bool AskOkCancel(const std::string& /*text*/, const std::string& /*caption*/) {
        return false;
    }

    // The launcher window: the game address, once its web area reached the game page; nothing
    // when it was closed otherwise, or when the front end has no such window.
    virtual std::optional<std::string> RunLauncherWindow(LauncherApp& /*app*/) {
        return std::nullopt;
    }
    // The opening Flash movie.
    virtual OpeningEnd RunFlashFrontEnd(LauncherApp& /*app*/) { return OpeningEnd::kQuit; }
    // The update window over the flow: kResultOk once the flow has finished.
    virtual int RunUpdateWindow(UpdateFlow& /*flow*/) { return kNoWindow; }
    // The update has succeeded and the resource server serves on port: tells whoever started
    // the launcher, where the front end has a channel for it. The game address comes with the
    // values of its query masked (the login ticket travels there).
    virtual void AnnounceServing(int /*port*/, const std::string& /*maskedGameUrl*/) {}
    // The game window, after a successful update, with the resource server on port.
    virtual int RunGameWindow(LauncherApp& /*app*/, int /*port*/) { return kNoWindow; }
};

}  // namespace launcher
