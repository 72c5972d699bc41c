/*
 * Stands in for the launcher's windows on a terminal. Message boxes become lines on standard
 * error, the update and the repair show their progress through ProgressLine, and serving only
 * waits. Every loop blocks on the shared Wakeup. A wake runs the tasks posted from other threads
 * on the loop's own thread, and ShouldEnd ends the loop on RequestQuit or a termination request.
 * Each run method leaves an Outcome, which RunHeadless turns into an exit status.
 */
#include "headless/HeadlessFrontEnd.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "app/CacheRepair.h"
#include "app/LauncherApp.h"
#include "app/UpdateFlow.h"
#include "platform/Console.h"
#include "support/Log.h"

namespace launcher {

HeadlessFrontEnd::HeadlessFrontEnd(platform::Wakeup& wakeup)
    : wakeup(wakeup), progress(platform::StandardErrorIsTerminal()) {}

void HeadlessFrontEnd::ShowMessage(const std::string& text, const std::string& caption) {
    progress.Break();
    std::fprintf(stderr, "%s: %s\n", ostlib::SafeText(caption).c_str(),
                 ostlib::SafeText(text).c_str());
    std::fflush(stderr);
}

bool HeadlessFrontEnd::AskOkCancel(const std::string& text, const std::string& caption) {
    // Nothing can be answered on a terminal, so the question is shown together with its answer and
    // Cancel is chosen.
    ShowMessage(text + " [OK/Cancel: Cancel]", caption);
    return false;
}

void HeadlessFrontEnd::RequestQuit() {
    quitRequested = true;
    // The wake lets a loop blocked in Wait see quitRequested at once.
    wakeup.Wake();
}

void HeadlessFrontEnd::Post(std::function<void()> task) {
    {
        std::lock_guard guard(postedMutex);
        posted.push_back(std::move(task));
    }
    wakeup.Wake();
}

void HeadlessFrontEnd::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard guard(postedMutex);
        // The tasks are swapped out under the lock and run outside it, so a task may post again
        // without deadlock. Such a task runs on the next wake.
        tasks.swap(posted);
    }
    for (const std::function<void()>& task : tasks) {
        task();
    }
}

std::optional<std::string> HeadlessFrontEnd::RunLauncherWindow(LauncherApp&) {
#ifdef LAUNCHER_HEADLESS_ONLY
    std::fputs(
        "launcher: no game address, and this launcher was built without the launcher window "
        "(see launcher --help)\n",
        stderr);
#else
    std::fputs(
        "launcher: no game address: the launcher window shows on the desktop (run the launcher "
        "without --headless)\n",
        stderr);
#endif
    outcome = Outcome::kNeedsDesktop;
    return std::nullopt;
}

FrontEnd::OpeningEnd HeadlessFrontEnd::RunFlashFrontEnd(LauncherApp& app) {
    RunLauncherWindow(app);
    return OpeningEnd::kQuit;
}

int HeadlessFrontEnd::RunUpdateWindow(UpdateFlow& flow) {
    // The callback holds flow and this by reference. It is cleared before returning, so flow never
    // calls into a finished loop.
    flow.SetChangeCallback([&] { progress.Show(flow); });
    flow.Start();
    using Clock = std::chrono::steady_clock;
    constexpr auto kTimerPeriod = std::chrono::milliseconds(UpdateFlow::kTimerPeriodMs);
    Clock::time_point nextTick = Clock::now() + kTimerPeriod;
    while (flow.GetState() == UpdateFlow::State::kRunning && !ShouldEnd()) {
        const Clock::time_point now = Clock::now();
        // Between ticks the loop waits only until the next tick is due, rounded up, so a 0.4 ms
        // remainder waits 1 ms instead of spinning at 0. A wake before then runs the posted tasks,
        // and the state is checked again.
        if (now >= nextTick) {
            flow.OnTimer();
            nextTick = now + kTimerPeriod;
        } else if (wakeup.Wait(static_cast<int>(
                       std::chrono::ceil<std::chrono::milliseconds>(nextTick - now).count()))) {
            RunPosted();
        }
    }
    flow.SetChangeCallback({});
    progress.Break();

    if (flow.GetState() == UpdateFlow::State::kFinished) {
        return kResultOk;
    }
    // quitRequested is checked before the flow's state, so a quit that comes while the update
    // stops still counts as kQuitRequested.
    if (quitRequested) {
        outcome = Outcome::kQuitRequested;
    } else if (flow.GetState() == UpdateFlow::State::kStopped) {
        std::fputs("launcher: the update stopped\n", stderr);
        outcome = Outcome::kUpdateStopped;
    } else {
        outcome = Outcome::kInterrupted;
    }
    return kResultCancel;
}

void HeadlessFrontEnd::AnnounceServing(int port, const std::string& maskedGameUrl) {
    progress.Break();
    if (repairing) {
        return;  // the game is not served
    }
    std::printf("resource-server 127.0.0.1:%d\ngame-url %s\nready\n", port,
                ostlib::SafeText(maskedGameUrl).c_str());
    std::fflush(stdout);
}

int HeadlessFrontEnd::RunGameWindow(LauncherApp& app, int) {
    if (repairing) {
        RunRepair(app);
        return kResultOk;
    }
    while (!ShouldEnd()) {
        if (wakeup.Wait(-1)) {
            RunPosted();
        }
    }
    outcome = quitRequested ? Outcome::kQuitRequested : Outcome::kServed;
    return kResultOk;
}

void HeadlessFrontEnd::RunRepair(LauncherApp& app) {
    CacheRepair repair(CacheRepair::SettingsOf(app));
    repair.Start([this] { wakeup.Wake(); });
    CacheRepairProgress now = repair.Progress();
    // The callback given to Start only wakes this loop. Progress is read again on every pass.
    while (!now.Done() && !ShouldEnd()) {
        if (wakeup.Wait(-1)) {
            RunPosted();
        }
        now = repair.Progress();
        progress.ShowLine(now.Text());
    }
    if (!now.Done()) {
        // Interrupted: the repair stops after the file it works on.
        repair.Cancel();
        // After Cancel, Progress is polled every 10 ms until it reports Done, so now holds the
        // final state for the summary.
        while (!(now = repair.Progress()).Done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    progress.Break();
    // Names come from the dictionary, which the content server publishes.
    for (const CacheRepair::Outcome& file : repair.Outcomes()) {
        std::printf("removed %s: %s\n", ostlib::SafeText(file.name).c_str(),
                    file.fetched ? "fetched again" : "not fetched again");
    }
    std::printf("%s\n", now.Summary().c_str());
    std::fflush(stdout);
    outcome = now.Repaired() ? Outcome::kRepaired : Outcome::kRepairIncomplete;
}

bool HeadlessFrontEnd::ShouldEnd() const {
    return quitRequested || platform::TerminationRequested();
}

}  // namespace launcher
