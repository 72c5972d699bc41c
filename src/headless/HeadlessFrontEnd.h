#pragma once

#include <atomic>
#include <string>

#include "app/FrontEnd.h"
#include "headless/ProgressLine.h"
#include "platform/Wakeup.h"

namespace launcher {

// The windows of the launcher as terminal output: message boxes and the update's progress on
// standard error, the resource server's address on standard output once the update is done.
// Its loops end on a termination request (see platform::WatchTerminationRequests, which must
// wake the same wakeup) or on RequestQuit.
class HeadlessFrontEnd final : public FrontEnd {
public:
    // How the run went, as far as its windows tell.
    enum class Outcome {
        kNothingShown,
        kNeedsDesktop,   // the launcher window or the Flash front end was asked for
        kUpdateStopped,  // the update stopped for good
        kInterrupted,    // a termination request ended the update
        kQuitRequested,  // the application ended the run (a launcher update is ready)
        kServed,         // the game's resources were served until a termination request
    };

    explicit HeadlessFrontEnd(platform::Wakeup& wakeup);

    // "caption: text" on standard error.
    void ShowMessage(const std::string& text, const std::string& caption) override;
    // Printed like a message; answers Cancel.
    bool AskOkCancel(const std::string& text, const std::string& caption) override;
    void RequestQuit() override;

    // Say that the window shows on the desktop only.
    int RunLauncherWindow(LauncherApp& app) override;
    int RunFlashFrontEnd(LauncherApp& app) override;
    // Drives the flow with its one-second timer and whenever answers are ready, showing its
    // progress, until it finishes or stops, or the run is to end.
    int RunUpdateWindow(UpdateFlow& flow) override;
    // Prints the resource server's address, the game URL and "ready", then waits while the
    // server serves.
    int RunGameWindow(LauncherApp& app) override;

    Outcome GetOutcome() const { return outcome; }

private:
    bool ShouldEnd() const;

    platform::Wakeup& wakeup;
    ProgressLine progress;
    std::atomic<bool> quitRequested{false};
    Outcome outcome = Outcome::kNothingShown;
    // The game URL and port of the update that finished.
    std::string gameUrl;
    int port = 0;
};

}  // namespace launcher
