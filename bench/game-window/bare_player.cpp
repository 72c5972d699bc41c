// The floor under the game window: the movie player's page with a movie, in a plain window of a
// plain QApplication, without the launcher (no archive, update, resource server or chrome).
// Prints the milliseconds from the process start to the movie's first call of its host, and the
// log (the steps of its start among it) on standard output; then stays until it is told to end
// (SIGTERM), so that its memory can be measured.
//
//   bare_player MOVIE.swf [FLASH_VARS]
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/InvokeXml.h"
#include "support/Log.h"
#include "support/Unicode.h"
#include "ui/player/CShockwaveFlash.h"
#include "ui/player/MovieScheme.h"
#include "ui/player/WebEngine.h"

namespace {

volatile std::sig_atomic_t endRequested = 0;

int PrintLogLine(ostlib::LogLevel, const wchar_t* text, int length) {
    std::printf("%s\n", launcher::WideToUtf8(std::wstring_view(text, length)).c_str());
    std::fflush(stdout);
    return length;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_player MOVIE.swf [FLASH_VARS]\n");
        return 2;
    }
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    std::signal(SIGTERM, [](int) { endRequested = 1; });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    launcher::ui::RegisterMovieScheme();
    QApplication application(argc, argv);
    ostlib::SetLogSink(PrintLogLine);
    launcher::ui::LogStartStep("application ready");

    launcher::ui::CShockwaveFlash player(nullptr);
    player.resize(1024, 700);
    player.show();
    bool called = false;
    QObject::connect(&player, &launcher::ui::CShockwaveFlash::FlashCall, [&](const std::string&) {
        if (!called) {
            called = true;
            std::printf("first call %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
        }
    });
    if (!player.LoadMovieFromFile(argv[1])) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    player.CallFunction(launcher::BuildInitGameParams(argc > 2 ? argv[2] : ""));
    QTimer ending;
    QObject::connect(&ending, &QTimer::timeout, [&] {
        if (endRequested) {
            application.quit();
        }
    });
    ending.start(100);
    return application.exec();
}
