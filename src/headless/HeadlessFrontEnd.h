#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "headless/ProgressLine.h"
#include "platform/Wakeup.h"

namespace launcher {

// The windows of the launcher as terminal output: message boxes and the update's progress on
// standard error.
// Its loops end on a termination request (see platform::WatchTerminationRequests, which must
// wake the same wakeup) or on RequestQuit.
class HeadlessFrontEnd final : public FrontEnd {
public:
    // How the run went, as far as its windows tell.
    enum class Outcome {
        kNothingShown,
        kNeedsDesktop,      // the launcher window or the Flash front end was asked for
        kUpdateStopped,     // the update stopped for good
        kInterrupted,       // a termination request ended the update
        kQuitRequested,     // the application ended the run (a launcher update is ready)
        kServed,            // the game's resources were served until a termination request
        kRepaired,          // the repair left every cached resource current
        kRepairIncomplete,  // the repair could not finish or could not fetch every file again
    };

    explicit HeadlessFrontEnd(platform::Wakeup& wakeup);

    // Instead of serving the game after the update, repairs the cache (see CacheRepair) and
    // ends: progress on standard error, the summary on standard output.
    void SetRepair(bool repair) { repairing = repair; }

    // "caption: text" on standard error.
    void ShowMessage(const std::string& text, const std::string& caption) override;
    // Printed like a message; answers Cancel.
    bool AskOkCancel(const std::string& text, const std::string& caption) override;
    void RequestQuit() override;
    // Any thread: the task runs in the update's loop or while the server serves.
    void Post(std::function<void()> task) override;

    // Say that the window shows on the desktop only.
    std::optional<std::string> RunLauncherWindow(LauncherApp& app) override;
    OpeningEnd RunFlashFrontEnd(LauncherApp& app) override;
    // Drives the flow with its one-second timer, showing its progress, until it finishes or
    // stops, or the run is to end.
    int RunUpdateWindow(UpdateFlow& flow) override;
    // The machine-readable lines on standard output: "resource-server 127.0.0.1:PORT",
    // "game-url URL", "ready".
    void AnnounceServing(int port, const std::string& maskedGameUrl) override;
    // Waits while the resource server serves; or repairs the cache.
    int RunGameWindow(LauncherApp& app, int port) override;

    Outcome GetOutcome() const { return outcome; }

private:
    bool ShouldEnd() const;
    void RunRepair(LauncherApp& app);
    // Runs the tasks posted so far.
    void RunPosted();

    platform::Wakeup& wakeup;
    ProgressLine progress;
    std::atomic<bool> quitRequested{false};
    Outcome outcome = Outcome::kNothingShown;
    bool repairing = false;
    std::mutex postedMutex;  // guards posted
    std::vector<std::function<void()>> posted;
};

}  // namespace launcher
