#include "headless/HeadlessFrontEnd.h"

#include <cstdio>

#include "app/UpdateFlow.h"
#include "net/CurlHttpClient.h"
#include "platform/Console.h"
#include "support/Clock.h"

namespace launcher {

HeadlessFrontEnd::HeadlessFrontEnd(platform::Wakeup& wakeup)
    : wakeup(wakeup), progress(platform::StandardErrorIsTerminal()) {}

void HeadlessFrontEnd::ShowMessage(const std::string& text, const std::string& caption) {
    progress.Break();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

bool HeadlessFrontEnd::AskOkCancel(const std::string& text, const std::string& caption) {
    ShowMessage(text + " [OK/Cancel: Cancel]", caption);
    return false;
}

void HeadlessFrontEnd::RequestQuit() {
    quitRequested = true;
    wakeup.Wake();
}

int HeadlessFrontEnd::RunLauncherWindow(LauncherApp&) {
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
    return kNoWindow;
}

int HeadlessFrontEnd::RunFlashFrontEnd(LauncherApp& app) {
    return RunLauncherWindow(app);
}

int HeadlessFrontEnd::RunUpdateWindow(UpdateFlow& flow) {
    flow.SetChangeCallback([&] { progress.Show(flow); });
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    ReadyListenerId readyListener = ReadyListenerId::kNone;
    if (client != nullptr) {
        readyListener = client->AddResponseReadyListener([this] { wakeup.Wake(); });
    }
    flow.Start();
    uint64_t nextTick = ostlib::GetTick64() + UpdateFlow::kTimerPeriodMs;
    while (flow.GetState() == UpdateFlow::State::kRunning && !ShouldEnd()) {
        const uint64_t now = ostlib::GetTick64();
        if (now >= nextTick) {
            flow.OnTimer();
            nextTick = now + UpdateFlow::kTimerPeriodMs;
        } else if (wakeup.Wait(static_cast<int>(nextTick - now))) {
            flow.OnResponsesReady();
        }
    }
    if (client != nullptr) {
        client->RemoveResponseReadyListener(readyListener);
    }
    flow.SetChangeCallback({});
    progress.Break();

    if (flow.GetState() == UpdateFlow::State::kFinished) {
        gameUrl = flow.GameUrl();
        port = flow.Port();
        return kResultOk;
    }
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

int HeadlessFrontEnd::RunGameWindow(LauncherApp&) {
    std::printf("resource-server 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    std::printf("game-url %s\n", gameUrl.c_str());
    std::fflush(stdout);
    std::puts("ready");
    std::fflush(stdout);
    while (!ShouldEnd()) {
        wakeup.Wait(-1);
    }
    outcome = quitRequested ? Outcome::kQuitRequested : Outcome::kServed;
    return kResultOk;
}

bool HeadlessFrontEnd::ShouldEnd() const {
    return quitRequested || platform::TerminationRequested();
}

}  // namespace launcher
