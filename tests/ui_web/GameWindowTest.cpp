// The game window on a real X server, playing a real movie: its chrome and modes, and the
// script bridge both ways between the movie and the window.
#include <gtest/gtest.h>

#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWebEngineView>

#include "app/InvokeXml.h"
#include "app/LauncherApp.h"
#include "common/TestFiles.h"
#include "common/Typist.h"
#include "config/MessagePresenter.h"
#include "support/Log.h"
#include "ui/SkinFixture.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/game/CGameDialog.h"
#include "ui/player/CShockwaveFlash.h"

namespace {

using launcher::LauncherApp;
using launcher::ui::CGameDialog;
using launcher::ui::CShockwaveFlash;
using launcher::ui::CxSkinButton;
using launcher::ui::MessageBoxes;
using ui_testing::PackagedLauncher;

constexpr int kMovieTimeoutMs = 60000;

// Edges cut from the demo sprite sheet at sizes of their own (a 6 px wide right edge, a 30 px
// caption band) and game buttons of every type; button 2 names no sprite.
constexpr char kChrome[] =
    "[gamePic1]\nx=0\ny=0\nwidth=8\nheight=30\n[gamePic2]\nx=8\ny=0\nwidth=8\nheight=30\n"
    "[gamePic3]\nx=16\ny=0\nwidth=8\nheight=30\n[gamePic4]\nx=24\ny=0\nwidth=6\nheight=8\n"
    "[gamePic5]\nx=30\ny=0\nwidth=6\nheight=8\n[gamePic6]\nx=36\ny=0\nwidth=8\nheight=6\n"
    "[gamePic7]\nx=44\ny=0\nwidth=8\nheight=6\n[gamePic8]\nx=52\ny=0\nwidth=8\nheight=6\n"
    "[gamePic9]\nx=0\ny=32\nwidth=28\nheight=16\ninterval=8\n"
    "[gamebutton1]\nx=-28\ny=4\ntype=5\nimage=9\ntips=Close\n"
    "[gamebutton2]\nx=-60\ny=4\ntype=7\nimage=0\n"
    "[gamebutton3]\nx=-60\ny=4\ntype=6\nimage=9\n"
    "[gamebutton4]\nx=-60\ny=4\ntype=10\nimage=9\n"
    "[gamebutton5]\nx=-90\ny=4\ntype=12\nimage=9\nurl=http://127.0.0.1:9/forum\n"
    "[gamebutton6]\nx=-120\ny=4\ntype=13\nimage=9\ntitle=Gift\n"
    "[menu1]\ntitle=Restart\ntype=1\n[menu2]\ntitle=Version\ntype=4\n"
    "[menu3]\ntitle=Start with the system\ntype=5\n";

class NoMessages : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        ADD_FAILURE() << text;
    }
};

class GameWindowTest : public testing::Test {
protected:
    void SetUp() override {
        MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kNone);
        ostlib::InstallLogSinkFromEnvironment();
        NoMessages presenter;
        ASSERT_TRUE(app.LoadSkin(skin.path(), presenter));
        testing_support::WriteFile(app.GetResourceDirectory() / "GameFrame.swf",
                                   testing_support::ReadFile(LAUNCHER_PROBE_MOVIE));
        app.SetFlashVars("sid=a&b<c>\"d\"");
    }
    void TearDown() override { MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kNone); }

    // Opens the window and waits until its movie runs.
    void Open() {
        window = std::make_unique<CGameDialog>(app, 0);
        QObject::connect(window->Movie(), &CShockwaveFlash::FlashCall,
                         [this](const std::string& request) {
                             if (auto call = launcher::ParseInvoke(request)) {
                                 calls.push_back(call->values);
                             }
                         });
        window->show();
        ASSERT_TRUE(WaitForReport({"0", "ready"}));
    }

    // Waits for a report of the movie that starts with these values.
    bool WaitForReport(const std::vector<std::string>& start) {
        const bool seen = QTest::qWaitFor(
            [&] {
                for (const auto& values : calls) {
                    if (values.size() >= start.size() &&
                        std::equal(start.begin(), start.end(), values.begin())) {
                        return true;
                    }
                }
                return false;
            },
            kMovieTimeoutMs);
        if (!seen) {
            ADD_FAILURE() << "no report " << testing::PrintToString(start) << " in "
                          << testing::PrintToString(calls);
        }
        return seen;
    }
    std::vector<std::string> Report(const std::vector<std::string>& start) {
        for (const auto& values : calls) {
            if (values.size() >= start.size() &&
                std::equal(start.begin(), start.end(), values.begin())) {
                return values;
            }
        }
        return {};
    }

    // Makes the movie call the launcher's "JsCallClient" with these values.
    void MovieCalls(std::vector<std::string> values) {
        values.insert(values.begin(), "JsCallClient");
        window->Movie()->CallFunction(launcher::BuildInvoke("Perform", values));
    }

    PackagedLauncher skin{{{"edgeImage1", "1"},
                           {"edgeImage2", "2"},
                           {"edgeImage3", "3"},
                           {"edgeImage4", "4"},
                           {"edgeImage5", "5"},
                           {"edgeImage6", "6"},
                           {"edgeImage7", "7"},
                           {"edgeImage8", "8"},
                           {"gameButtonCount", "6"},
                           {"menuCount", "3"},
                           {"minGameWidth", "640"},
                           {"minGameHeight", "400"},
                           {"closeMsg", "Quit the game?"},
                           {"from", "qa,desk"}},
                          {{1, "http://127.0.0.1:9/"}},
                          {},
                          kChrome};
    LauncherApp app;
    std::unique_ptr<CGameDialog> window;
    std::vector<std::vector<std::string>> calls;
};

TEST_F(GameWindowTest, OpensMaximisedWithTheSkinsButtonsAndGivesTheMovieItsVariables) {
    Open();
    const QRect work = window->screen()->availableGeometry();
    EXPECT_EQ(window->geometry(), work);
    EXPECT_TRUE(window->IsMaximized());
    EXPECT_EQ(window->windowTitle(), "Test Game V2.5");
    // The entry without a sprite makes no button; the others keep their places.
    ASSERT_EQ(window->GameButtons().size(), 5u);
    CxSkinButton* close = window->FindButtonByType(CGameDialog::kCloseButton);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(window->width() - close->x(), 28);
    EXPECT_FALSE(window->FindButtonByType(CGameDialog::kMaximizeButton)->isVisible());
    EXPECT_TRUE(window->FindButtonByType(CGameDialog::kRestoreButton)->isVisible());
    EXPECT_FALSE(window->FindButtonByType(launcher::kHiddenLinkButtonType)->isVisible());
    EXPECT_EQ(window->Movie()->geometry(), QRect(0, 30, work.width(), work.height() - 30));
    // Escaped on the way, unchanged in the movie.
    ASSERT_TRUE(WaitForReport({"0", "init"}));
    EXPECT_EQ(Report({"0", "init"}).at(2), "sid=a&b<c>\"d\"");

    // Restored: the first restore rectangle, the buttons inside the right edge sprite.
    window->Restore();
    EXPECT_EQ(window->size(), QSize(640, 400));
    EXPECT_EQ(window->width() - close->x(), 28 + 6);
    EXPECT_EQ(window->Movie()->geometry(), QRect(6, 30, 640 - 6 - 6, 400 - 30 - 6));
    EXPECT_TRUE(window->FindButtonByType(CGameDialog::kMaximizeButton)->isVisible());
    EXPECT_FALSE(window->FindButtonByType(CGameDialog::kRestoreButton)->isVisible());
}

QRgb ScreenPixel(QPoint point) {
    return QGuiApplication::primaryScreen()
               ->grabWindow(0, point.x(), point.y(), 1, 1)
               .toImage()
               .pixel(0, 0) &
           0xffffffu;
}

// From the first moment on screen the window shows the skin's frame, and a quiet background
// where the movie will be (never white, never the web page's own colours) until the movie's
// first frame is drawn; then the movie.
TEST_F(GameWindowTest, ShowsItsFrameAtOnceAndTheMovieOnceItsFirstFrameIsDrawn) {
    // A desktop of white beneath, so that a window not yet drawn shows as white too.
    QWidget desktop(nullptr, Qt::Window | Qt::FramelessWindowHint);
    desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    desktop.setStyleSheet("background: white");
    desktop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));

    window = std::make_unique<CGameDialog>(app, 0);
    window->show();
    // The caption band (sprite 2 stretched) and a point of the movie's stage, which the probe
    // movie fills with blue.
    const QPoint caption = window->mapToGlobal(QPoint(window->width() / 2, 10));
    const QPoint stage = window->Movie()->mapToGlobal(QPoint(40, 40));
    std::vector<std::pair<QRgb, QRgb>> seen;  // (caption, stage), each change
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const bool drawn = QTest::qWaitFor(
        [&] {
            const std::pair<QRgb, QRgb> now{ScreenPixel(caption), ScreenPixel(stage)};
            if (seen.empty() || seen.back() != now) {
                seen.push_back(now);
            }
            return now.second == 0x3366cc;
        },
        kMovieTimeoutMs);
    std::string shown;
    for (const auto& [band, movie] : seen) {
        shown += QString::asprintf("caption %06x stage %06x\n", band, movie).toStdString();
    }
    ASSERT_TRUE(drawn) << shown;
    ASSERT_GE(seen.size(), 2u) << shown;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(seen[i].first, seen.back().first);
        EXPECT_EQ(seen[i].second, CGameDialog::kMovieBackground);
    }
}

TEST_F(GameWindowTest, MovieCommandsChangeTheWindow) {
    Open();
    MovieCalls({"6", "Server 3 <east>"});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->TitleText() == "Server 3 <east>"; }, kMovieTimeoutMs));
    EXPECT_EQ(window->windowTitle(), "Test Game V2.5");

    MovieCalls({"8", "http://127.0.0.1:9/gift?a=1;b=2"});
    CxSkinButton* gift = window->FindButtonByType(launcher::kHiddenLinkButtonType);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gift->isVisible(); }, kMovieTimeoutMs));
    EXPECT_EQ(gift->LinkUrl(), "http://127.0.0.1:9/gift?a=1&b=2");

    MovieCalls({"10", "5"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->IsFullScreen(); }, kMovieTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Movie()->geometry() == window->rect(); },
                                kMovieTimeoutMs));
    EXPECT_FALSE(gift->isVisible());
    MovieCalls({"10", "4"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->IsFullScreen(); }, kMovieTimeoutMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->geometry() == window->screen()->availableGeometry(); },
                        kMovieTimeoutMs));
    EXPECT_TRUE(gift->isVisible());

    // The identity: MAC address, the fallback address without an echo page, "from" split.
    MovieCalls({"7"});
    ASSERT_TRUE(WaitForReport({"0", "event", "5"}));
    const std::vector<std::string> identity = Report({"0", "event", "5"});
    ASSERT_EQ(identity.size(), 7u) << testing::PrintToString(identity);
    EXPECT_EQ(identity[3].size(), 17u);
    EXPECT_EQ(identity[4], "127.0.0.1");
    EXPECT_EQ(identity[5], "qa");
    EXPECT_EQ(identity[6], "desk");

    QSignalSpy finished(window.get(), &QDialog::finished);
    MovieCalls({"1"});
    EXPECT_TRUE(finished.wait(kMovieTimeoutMs));
    EXPECT_EQ(finished.value(0).value(0).toInt(), QDialog::Accepted);
}

TEST_F(GameWindowTest, RightClicksAndKeysGoToThePage) {
    Open();
    QWidget* input = window->Movie()->View()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mousePress(input, Qt::RightButton, {}, QPoint(40, 50));
    QTest::mouseRelease(input, Qt::RightButton, {}, QPoint(40, 50));
    const QPoint global = input->mapToGlobal(QPoint(40, 50));
    ASSERT_TRUE(WaitForReport({"0", "event", "3"}));
    EXPECT_EQ(Report({"0", "event", "2"}),
              (std::vector<std::string>{"0", "event", "2", std::to_string(global.x()),
                                        std::to_string(global.y())}));

    // F8 is the window's own; other function keys reach the page once it asks for them.
    QTest::keyClick(input, Qt::Key_F8);
    EXPECT_TRUE(window->IsFullScreen());
    QTest::keyClick(input, Qt::Key_F8);
    EXPECT_FALSE(window->IsFullScreen());
    MovieCalls({"3"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->PageHandlesKeys(); }, kMovieTimeoutMs));
    QTest::keyClick(input, Qt::Key_F12);
    ASSERT_TRUE(WaitForReport({"0", "event", "6", "11"}));

    // The close button now only tells the page.
    window->FindButtonByType(CGameDialog::kCloseButton)->click();
    ASSERT_TRUE(WaitForReport({"0", "event", "1"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(MessageBoxes::Count(), 0);
}

TEST_F(GameWindowTest, CloseQuestionCancelledKeepsTheGame) {
    Open();
    const int before = MessageBoxes::Count();
    MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kCancel);
    window->FindButtonByType(CGameDialog::kCloseButton)->click();
    EXPECT_EQ(MessageBoxes::Count(), before + 1);
    EXPECT_EQ(MessageBoxes::LastText(), "Quit the game?");
    EXPECT_TRUE(window->isVisible());
    // Escape never ends the window either.
    QTest::keyClick(window->Movie()->View()->focusProxy(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

// Home, pressed while another program has the keyboard, hides the game window and brings it
// back.
TEST_F(GameWindowTest, TheBossKeyHidesAndShowsTheWindow) {
    Open();
    ASSERT_TRUE(window->HasBossKey());
    testing_support::Typist typist(qgetenv("DISPLAY").toStdString());
    ASSERT_TRUE(typist.Usable());
    constexpr xcb_keysym_t kHome = 0xff50;
    typist.Tap(kHome);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->IsHiddenInTray(); }, kMovieTimeoutMs));
    EXPECT_FALSE(window->isVisible());
    typist.Tap(kHome);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kMovieTimeoutMs));
    EXPECT_FALSE(window->IsHiddenInTray());
}

TEST_F(GameWindowTest, SettingsMenuAndNotificationArea) {
    Open();
    const std::unique_ptr<QMenu> menu = window->MakeSettingsMenu();
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1]->text(), "Version2.5");
    EXPECT_TRUE(items[2]->isCheckable());

    window->HideToTray();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->IsHiddenInTray());
    window->ToggleHidden();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->IsHiddenInTray());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "no notification area on this display: its icon was not checked";
    }
    EXPECT_TRUE(window->TrayIcon()->isVisible());
}

}  // namespace
