#include "ui/player/WebEngine.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Display.h"
#include "support/Log.h"
#include "ui/player/MovieScheme.h"

namespace launcher::ui {
namespace {

// Chromium slows the timers of a page that is not shown and lowers its renderer's priority; a
// player prepared out of sight would then take many times as long to be ready.
constexpr char kEngineFlags[] =
    "--disable-background-timer-throttling --disable-renderer-backgrounding";

void AddEngineFlags() {
    std::string flags = kEngineFlags;
    if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); given != nullptr) {
        flags = std::string(given) + " " + flags;
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace

void PrepareWebEngine() {
    // The renderer sandbox cannot work for the administrator; the engine refuses to start as
    // root unless it is told to do without.
    if (platform::RunningAsAdministrator()) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    AddEngineFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterMovieScheme();
}

void LogStartStep(const char* step) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    char at[32];
    std::snprintf(at, sizeof at, "%.1f", static_cast<double>(sinceEpoch.count()) / 1000.0);
    ostlib::Log(ostlib::LogLevel::kInfo, "timeline: {} at {}", step, at);
}

}  // namespace launcher::ui
