#pragma once

#include <string>

#include "config/MessagePresenter.h"

namespace launcher {

class LauncherApp;
class UpdateFlow;

// Whatever shows the application's windows: the desktop front end or the headless one. The
// application calls it on its main thread, except RequestQuit.
//
// Each Run... shows its window modally and returns when the window has closed, with one of the
// results below; a front end without that window answers kNoWindow.
class FrontEnd : public MessagePresenter {
public:
    static constexpr int kNoWindow = -1;
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

    // Asks the loop that is running now (a window's or the headless one's) to end. Any thread
    // may call it; it returns at once, without waiting for the loop or calling into the
    // application.
    virtual void RequestQuit() = 0;

    // An OK/Cancel question; true for OK. A front end that cannot ask answers Cancel.
    virtual bool AskOkCancel(const std::string& /*text*/, const std::string& /*caption*/) {
        return false;
    }

    // The launcher window, and the opening Flash movie that leads to it.
    virtual int RunLauncherWindow(LauncherApp& /*app*/) { return kNoWindow; }
    virtual int RunFlashFrontEnd(LauncherApp& /*app*/) { return kNoWindow; }
    // The update window over the flow: kResultOk once the flow has finished.
    virtual int RunUpdateWindow(UpdateFlow& /*flow*/) { return kNoWindow; }
    // The game window, after a successful update.
    virtual int RunGameWindow(LauncherApp& /*app*/) { return kNoWindow; }
};

}  // namespace launcher
