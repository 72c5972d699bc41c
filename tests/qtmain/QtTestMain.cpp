// The entry point of the GUI tests: GoogleTest over a QApplication. Listing the tests needs no
// display; running them uses the offscreen platform unless QT_QPA_PLATFORM says otherwise (the
// web view tests run under Xvfb with the xcb platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/player/WebEngine.h"

#if defined(__SANITIZE_ADDRESS__)
// The web engine and fontconfig keep allocations of their own until the process ends; leaks of
// the program's own code are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__) && defined(LAUNCHER_TSAN_SUPPRESSIONS)
// Qt and its web engine are not built with the sanitizer: the races they report among their own
// threads are suppressed (tests/tsan-gui.supp says which and why), in the tests and in the
// program they start.
extern "C" const char* __tsan_default_options() {
    return "suppressions=" LAUNCHER_TSAN_SUPPRESSIONS;
}

namespace {

void PassSuppressionsToChildren() {
    const char* options = std::getenv("TSAN_OPTIONS");
    std::string passed = options != nullptr ? options : "";
    if (passed.find("suppressions=") == std::string::npos) {
        passed += " suppressions=" LAUNCHER_TSAN_SUPPRESSIONS;
        setenv("TSAN_OPTIONS", passed.c_str(), 1);
    }
}

}  // namespace
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#if defined(__SANITIZE_THREAD__) && defined(LAUNCHER_TSAN_SUPPRESSIONS)
    PassSuppressionsToChildren();
#endif
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    launcher::ui::PrepareWebEngine();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // A notification area started beside the tests takes a moment to claim its place; the tests
    // of the tray icon would be skipped if they ran before.
    if (std::getenv("LAUNCHER_TEST_TRAY") != nullptr &&
        !QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 60000)) {
        std::fprintf(stderr, "No notification area appeared: the tray icon's tests are skipped.\n");
    }
    return RUN_ALL_TESTS();
}
