#include "ui/player/WebEngine.h"

#include <QCoreApplication>
#include <cstdlib>
#include <string>

#include "platform/Display.h"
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

}  // namespace launcher::ui
