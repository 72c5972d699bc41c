// The opening movie's window on a real X server: the movie's calls drive it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEngineView>

#include "OpenedUrls.h"
#include "ScreenPixel.h"
#include "app/InvokeXml.h"
#include "app/LauncherApp.h"
#include "common/TestFiles.h"
#include "common/Typist.h"
#include "config/MessagePresenter.h"
#include "ui/SkinFixture.h"
#include "ui/controls/CTranslucentDialog.h"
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
// A movie that cannot be shown gives way within the time the player has to start and draw.
constexpr int kGiveUpMs = CFlashDialog::kPlayerStartLimitMs + CFlashDialog::kFirstFrameLimitMs;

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

// A window of the desktop under the opening movie: a plain colour, and the clicks it takes.
class DesktopWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QRgb kColor = 0x3a6ea5;

    DesktopWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    QList<QPoint> clicks;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(kColor)); }
    void mousePressEvent(QMouseEvent* event) override {
        clicks.append(event->globalPosition().toPoint());
    }
};

// A skin whose opening movie is these bytes (none: no movie at all).
std::unique_ptr<PackagedLauncher> SkinWithMovie(const std::optional<std::string>& movie) {
    std::map<std::string, std::string> entries;
    if (movie) {
        entries["config/launcher.swf"] = *movie;
    }
    return std::make_unique<PackagedLauncher>(
        std::map<std::string, std::string>{{"BoPlaySwf", "1"}},
        std::vector<TestLink>{TestLink{1, "http://127.0.0.1:9/one"}}, std::vector<std::string>{},
        "", entries);
}

using ui_testing::ScreenPixel;

TEST(OpeningMovie, AMovieThatCannotBeShownGivesWayToTheLauncherWindow) {
    const std::string whole = testing_support::ReadFile(LAUNCHER_PROBE_MOVIE);
    // An LZMA movie's body is not inflated before it plays: this one passes the header's checks
    // and the player cannot read it.
    std::string lzma =
        std::string("ZWS\x0d\x88\x13\x00\x00\x28\x00\x00\x00", 12) + std::string(45, '\x7f');
    struct Case {
        const char* what;
        std::optional<std::string> movie;
    };
    const std::vector<Case> cases = {
        {"no movie", std::nullopt},
        {"half a movie", whole.substr(0, whole.size() / 2)},
        {"a web page", "<html><body>Not found</body></html>"},
        {"a body the player cannot read", lzma},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<PackagedLauncher> skin = SkinWithMovie(c.movie);
        QuietPresenter presenter;
        LauncherApp app;
        ASSERT_TRUE(app.LoadSkin(skin->path(), presenter));
        CFlashDialog window(app);
        QSignalSpy finished(&window, &QDialog::finished);
        window.show();
        // Not even meanwhile does the window show anything or take a click.
        bool shown = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shown = shown || window.mask().isEmpty() || window.mask().contains(QPoint(10, 10));
                return !finished.isEmpty();
            },
            kGiveUpMs));
        EXPECT_FALSE(shown);
        ASSERT_FALSE(finished.isEmpty());
        EXPECT_EQ(finished.value(0).value(0).toInt(), QDialog::Accepted);
        EXPECT_TRUE(window.LauncherWindowRequested());
    }
}

// Where the movie shows white, the desktop beneath shows and takes the clicks; elsewhere the
// movie does. The same with a compositing manager and without one.
TEST(OpeningMovie, WhereTheMovieShowsWhiteTheDesktopShowsAndTakesTheClicks) {
    testing_support::Typist pointer(qgetenv("DISPLAY").toStdString());
    ASSERT_TRUE(pointer.Usable());
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing ? "xcompmgr" : "no compositing manager");
        QProcess manager;
        if (compositing) {
            manager.start("xcompmgr", {});
            ASSERT_TRUE(manager.waitForStarted()) << "xcompmgr (scripts/install-deps)";
            ASSERT_TRUE(
                QTest::qWaitFor([] { return launcher::ui::DisplayBlendsTranslucency(); }, 10000));
        }
        DesktopWindow desktop;
        desktop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));

        const std::unique_ptr<PackagedLauncher> skin =
            SkinWithMovie(testing_support::ReadFile(LAUNCHER_PROBE_MOVIE));
        QuietPresenter presenter;
        LauncherApp app;
        ASSERT_TRUE(app.LoadSkin(skin->path(), presenter));
        CFlashDialog window(app);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The probe movie fills the screen with blue and draws a white circle in the middle.
        const QPoint white = window.geometry().center();
        const QPoint blue(40, 40);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return window.mask().contains(blue) && ScreenPixel(blue) == 0x3366cc &&
                       ScreenPixel(white) == DesktopWindow::kColor;
            },
            kMovieTimeoutMs))
            << std::hex << ScreenPixel(blue) << " " << ScreenPixel(white);
        EXPECT_FALSE(window.mask().contains(white));

        pointer.Click(white.x(), white.y());
        pointer.Click(blue.x(), blue.y());
        pointer.Sync();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.clicks.isEmpty(); }, 5000));
        QTest::qWait(300);
        EXPECT_EQ(desktop.clicks, QList<QPoint>{white});
        EXPECT_TRUE(window.isVisible());
        window.close();
        if (compositing) {
            manager.terminate();
            manager.waitForFinished();
        }
    }
}

}  // namespace

#include "FlashFrontEndTest.moc"
