// The opening movie's window on a real X server: the movie's calls drive it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

#include "OpenedUrls.h"
#include "app/InvokeXml.h"
#include "app/LauncherApp.h"
#include "common/TestFiles.h"
#include "config/MessagePresenter.h"
#include "ui/SkinFixture.h"
#include "ui/flash/CFlashDialog.h"
#include "ui/player/CShockwaveFlash.h"

namespace {

using launcher::LauncherApp;
using launcher::ui::CFlashDialog;
using launcher::ui::CShockwaveFlash;
using ui_testing::OpenedUrls;
using ui_testing::PackagedLauncher;
using ui_testing::TestLink;

constexpr int kMovieTimeoutMs = 60000;

class QuietPresenter : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string&, const std::string&) override {}
};

class FlashFrontEndTest : public testing::Test {
protected:
    void SetUp() override {
        QuietPresenter presenter;
        ASSERT_TRUE(app.LoadSkin(skin.path(), presenter));
        window = std::make_unique<CFlashDialog>(app);
        QObject::connect(window->Movie(), &CShockwaveFlash::FlashCall,
                         [this](const std::string& request) { requests.push_back(request); });
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Saw("ready"); }, kMovieTimeoutMs));
    }

    bool Saw(const std::string& part) const {
        for (const std::string& request : requests) {
            if (request.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Makes the movie call a function of this name with one string argument.
    void MovieCalls(const std::string& name) {
        window->Movie()->CallFunction(launcher::BuildInvoke("Perform", {name, "x"}));
    }
    void MovieSends(const std::string& command, const std::string& args) {
        window->Movie()->CallFunction(launcher::BuildInvoke("FsCommand", {command, args}));
    }
    // Waits until the movie has handled everything asked of it so far.
    void Settle() {
        requests.clear();
        window->Movie()->CallFunction(
            launcher::BuildInvoke("Perform", {"JsCallClient", "0", "settled"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Saw("settled"); }, kMovieTimeoutMs));
    }

    PackagedLauncher skin{
        {{"BoPlaySwf", "1"}, {"title", "Opening"}},
        {TestLink{1, "http://127.0.0.1:9/one"}, TestLink{1, "http://127.0.0.1:9/two"},
         TestLink{1, "http://127.0.0.1:9/three"}, TestLink{1, "www.example.com/four"},
         TestLink{1, "/etc/passwd"}, TestLink{1, "file:///etc/passwd"}},
        {},
        "",
        {{"config/launcher.swf", testing_support::ReadFile(LAUNCHER_PROBE_MOVIE)}}};
    LauncherApp app;
    std::unique_ptr<CFlashDialog> window;
    std::vector<std::string> requests;
};

TEST_F(FlashFrontEndTest, CoversTheScreenAndOpensTheLinksItNames) {
    EXPECT_EQ(window->geometry(), window->screen()->geometry());
    EXPECT_EQ(window->windowTitle(), "Opening");
    OpenedUrls opened;
    for (const char* name : {"!2", "!0", "!9", "!", "QUIT", "start", "!4", "!5", "!6"}) {
        MovieCalls(name);
    }
    MovieSends("start", "enter");
    Settle();
    // A link without a scheme is a web address; a file never opens.
    EXPECT_EQ(opened.Texts(),
              (std::vector<std::string>{"http://127.0.0.1:9/two", "http://www.example.com/four"}));
    EXPECT_TRUE(window->isVisible());

    MovieCalls("minimal");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, kMovieTimeoutMs));
}

TEST_F(FlashFrontEndTest, EndAsksForTheLauncherWindow) {
    QSignalSpy finished(window.get(), &QDialog::finished);
    MovieCalls("end");
    ASSERT_TRUE(finished.wait(kMovieTimeoutMs));
    EXPECT_EQ(finished.value(0).value(0).toInt(), QDialog::Accepted);
    EXPECT_TRUE(window->LauncherWindowRequested());
    EXPECT_FALSE(window->Movie()->IsPlaying());
}

TEST_F(FlashFrontEndTest, QuitByCommandEndsWithoutTheLauncherWindow) {
    QSignalSpy finished(window.get(), &QDialog::finished);
    MovieSends("quit", "");
    ASSERT_TRUE(finished.wait(kMovieTimeoutMs));
    EXPECT_EQ(finished.value(0).value(0).toInt(), QDialog::Rejected);
    EXPECT_FALSE(window->LauncherWindowRequested());
}

TEST_F(FlashFrontEndTest, TheMovieSeesNoPointerMovesWhileTheLeftButtonIsHeld) {
    QWidget* input = window->Movie()->View()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseMove(input, QPoint(100, 100));
    QTest::mousePress(input, Qt::LeftButton, {}, QPoint(100, 100));
    for (int x = 110; x < 200; x += 10) {
        QTest::mouseMove(input, QPoint(x, 120));
    }
    // Released where it was pressed: a release elsewhere tells the movie where the pointer is.
    QTest::mouseRelease(input, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(input, QPoint(220, 130));
    QTest::mouseMove(input, QPoint(240, 140));
    Settle();
    requests.clear();
    window->Movie()->CallFunction(launcher::BuildInvoke("Report", {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Saw("report"); }, kMovieTimeoutMs));
    std::optional<launcher::InvokeCall> report;
    for (const std::string& request : requests) {
        if (request.find("report") != std::string::npos) {
            report = launcher::ParseInvoke(request);
        }
    }
    ASSERT_TRUE(report && report->values.size() == 5) << testing::PrintToString(requests);
    EXPECT_EQ(report->values[2], "0");  // moves while the button was down
    EXPECT_EQ(report->values[3], "1");  // the press itself reaches the movie
    EXPECT_NE(report->values[4], "0");  // moves without the button do
}

}  // namespace
