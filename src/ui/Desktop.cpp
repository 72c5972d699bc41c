#include "ui/Desktop.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>

#include "app/LauncherApp.h"
#include "platform/Console.h"
#include "platform/Wakeup.h"
#include "ui/DesktopFrontEnd.h"
#include "ui/player/WebEngine.h"

namespace launcher::ui {
namespace {

constexpr int kNormalStatus = 0;
constexpr int kFailedStatus = 1;
// How often a termination request (SIGINT, SIGTERM) is looked for.
constexpr int kTerminationPollMs = 200;

}  // namespace

int RunDesktop(int& argc, char** argv, const std::vector<std::string>& arguments) {
    PrepareWebEngine();
    QApplication application(argc, argv);
    LogStartStep("application ready");
    // The web engine describes its set-up at every start; that is not the launcher's news.
    QLoggingCategory::setFilterRules("qt.webenginecontext=false");
    QApplication::setQuitOnLastWindowClosed(false);

    LauncherApp app;
    DesktopFrontEnd frontEnd(app);

    // A request to end the program ends the windows, so that shut-down runs as usual.
    platform::Wakeup wakeup;
    QTimer termination;
    if (wakeup.IsValid() && platform::WatchTerminationRequests(wakeup)) {
        QObject::connect(&termination, &QTimer::timeout, &frontEnd, [&] {
            if (platform::TerminationRequested()) {
                termination.stop();
                app.RequestQuit();
            }
        });
        termination.start(kTerminationPollMs);
    }

    const bool started = app.InitInstance(frontEnd, arguments);
    const bool updating = app.ExitInstance();
    if (updating) {
        std::puts("updating");
        std::fflush(stdout);
        return kNormalStatus;
    }
    return started ? kNormalStatus : kFailedStatus;
}

}  // namespace launcher::ui
