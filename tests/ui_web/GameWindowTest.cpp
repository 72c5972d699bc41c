// The game window on a real X server, playing a real movie: its chrome and modes, and the
// script bridge both ways between the movie and the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "OpenedUrls.h"
#include "ScreenPixel.h"
#include "app/InvokeXml.h"
#include "app/LauncherApp.h"
#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "common/Typist.h"
#include "config/MessagePresenter.h"
#include "net/CurlHttpClient.h"
#include "server/ResourceServerFront.h"
#include "support/Log.h"
#include "support/ProductConstants.h"
#include "ui/SkinFixture.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/controls/NotificationIcon.h"
#include "ui/game/CGameDialog.h"
#include "ui/player/CShockwaveFlash.h"
#include "update/Checksum.h"

namespace {

using launcher::LauncherApp;
using launcher::ui::CGameDialog;
using launcher::ui::CShockwaveFlash;
using launcher::ui::CxSkinButton;
using launcher::ui::MessageBoxes;
using launcher::ui::NotificationIcon;
using ui_testing::OpenedUrls;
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
    "[gamebutton7]\nx=-150\ny=4\ntype=8\nimage=9\n"
    "[menu1]\ntitle=Restart\ntype=1\n[menu2]\ntitle=Version\ntype=4\n"
    "[menu3]\ntitle=Start with the system\ntype=5\n";

// The skin's messages: the archive keeps its presenter for the pictures read later.
class SkinMessages : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

class GameWindowTest : public testing::Test {
protected:
    // omitted: pictures of the demo skin left out of the test skin.
    explicit GameWindowTest(const std::vector<std::string>& omitted = {})
        : skin({{"edgeImage1", "1"},
                {"edgeImage2", "2"},
                {"edgeImage3", "3"},
                {"edgeImage4", "4"},
                {"edgeImage5", "5"},
                {"edgeImage6", "6"},
                {"edgeImage7", "7"},
                {"edgeImage8", "8"},
                {"gameButtonCount", "7"},
                {"menuCount", "3"},
                {"minGameWidth", "640"},
                {"minGameHeight", "400"},
                {"closeMsg", "Quit the game?"},
                {"from", "qa,desk"}},
               {{1, "http://127.0.0.1:9/"}}, omitted, kChrome) {}

    void SetUp() override {
        MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kNone);
        ostlib::InstallLogSinkFromEnvironment();
        ASSERT_TRUE(app.LoadSkin(skin.path(), messages));
        testing_support::WriteFile(app.GetResourceDirectory() / "GameFrame.swf",
                                   testing_support::ReadFile(LAUNCHER_PROBE_MOVIE));
        app.SetFlashVars("sid=a&b<c>\"d\"");
    }
    void TearDown() override {
        MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kNone);
        NotificationIcon::SetAvailableForTesting(std::nullopt);
        EXPECT_EQ(messages.texts, expectedMessages);
    }

    // Opens the window and waits until its movie runs. prepared: on a player prepared ahead,
    // as after the update.
    void Open(int resourcePort = 0, bool prepared = false) {
        std::unique_ptr<CShockwaveFlash> player;
        if (prepared) {
            player = std::make_unique<CShockwaveFlash>(nullptr);
            player->Prepare();
        }
        window = std::make_unique<CGameDialog>(app, resourcePort, std::move(player));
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

    PackagedLauncher skin;
    SkinMessages messages;
    std::vector<std::string> expectedMessages;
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
    ASSERT_EQ(window->GameButtons().size(), 6u);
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

using ui_testing::ScreenPixel;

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

// The movie gives the link buttons their addresses: a click opens web addresses only, the same
// way as the skin's own links, never a file or another scheme.
TEST_F(GameWindowTest, LinksFromTheMovieOpenOnlyAsWebAddresses) {
    Open();
    struct Case {
        const char* command;
        const char* text;
        const char* opens;  // nullptr: nothing opens
    };
    const Case cases[] = {
        {"4", "/etc/passwd", nullptr},
        {"4", "file:///etc/passwd", nullptr},
        {"4", "javascript:alert(1)", nullptr},
        {"4", "www.example.com/forum", "http://www.example.com/forum"},
        {"8", "smb://server/share", nullptr},
        {"8", "../../bin/sh", nullptr},
        {"8", "https://127.0.0.1:9/gift", "https://127.0.0.1:9/gift"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OpenedUrls opened;
        MovieCalls({c.command, c.text});
        const int type = std::string(c.command) == "4" ? launcher::kPageLinkButtonType
                                                       : launcher::kHiddenLinkButtonType;
        CxSkinButton* button = window->FindButtonByType(type);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->LinkUrl() == c.text; }, kMovieTimeoutMs));
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        const std::vector<std::string> expected =
            c.opens != nullptr ? std::vector<std::string>{c.opens} : std::vector<std::string>{};
        EXPECT_EQ(opened.Texts(), expected);
    }
}

// Frame drags where the window system does not resize the window (no window manager here):
// the dragged side stops at the minimum size, and the opposite side stays where it is.
TEST_F(GameWindowTest, FrameDragsStopAtTheMinimumSize) {
    Open();
    window->Restore();
    const QRect start = window->geometry();
    ASSERT_EQ(start.size(), QSize(640, 400));
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button,
                    Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(window->mapFromGlobal(global)), QPointF(global), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    struct Case {
        QPoint press;                                 // in the window when the drag starts
        std::vector<std::pair<QPoint, QRect>> moves;  // by how much, and the window after it
    };
    const QPoint left(2, 200);
    const QPoint topLeft(2, 10);
    const QPoint bottomRight(638, 398);
    const Case cases[] = {
        // Out and back in past the minimum.
        {left,
         {{QPoint(-100, 0), start.adjusted(-100, 0, 0, 0)},
          {QPoint(300, 0), start},
          {QPoint(-20, 0), start.adjusted(-20, 0, 0, 0)}}},
        {topLeft, {{QPoint(300, 200), start}, {QPoint(-30, -40), start.adjusted(-30, -40, 0, 0)}}},
        {bottomRight,
         {{QPoint(-300, -200), start}, {QPoint(25, 35), start.adjusted(0, 0, 25, 35)}}},
    };
    for (const Case& c : cases) {
        window->setGeometry(start);
        const QPoint from = window->mapToGlobal(c.press);
        SCOPED_TRACE(testing::PrintToString(std::pair(c.press.x(), c.press.y())));
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (const auto& [delta, expected] : c.moves) {
            send(QEvent::MouseMove, from + delta, Qt::NoButton, Qt::LeftButton);
            EXPECT_EQ(window->geometry(), expected)
                << "moved by " << delta.x() << ", " << delta.y() << " to "
                << testing::PrintToString(
                       std::array{window->x(), window->y(), window->width(), window->height()});
        }
        send(QEvent::MouseButtonRelease, from + c.moves.back().first, Qt::LeftButton, Qt::NoButton);
    }
}

// The pill (type 13) shows once the game reveals it (page command 8), and then on the screen,
// not only to the toolkit; until then it stays hidden, also across full screen. The window opens
// on a player prepared ahead, as after the update.
TEST_F(GameWindowTest, ThePillShowsOnceTheGameRevealsIt) {
    Open(0, true);
    ASSERT_TRUE(window->IsMaximized());
    CxSkinButton* gift = window->FindButtonByType(launcher::kHiddenLinkButtonType);
    ASSERT_NE(gift, nullptr);
    EXPECT_FALSE(gift->isVisible());
    window->EnterFullScreen();
    window->ExitFullScreen();
    EXPECT_FALSE(gift->isVisible()) << "shown by a full-screen round trip before the game said so";

    // Revealed in full screen: it shows when the window leaves full screen.
    window->EnterFullScreen();
    MovieCalls({"8", "http://127.0.0.1:9/gift"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gift->LinkUrl() == "http://127.0.0.1:9/gift"; },
                                kMovieTimeoutMs));
    EXPECT_FALSE(gift->isVisible());
    window->ExitFullScreen();
    ASSERT_TRUE(window->IsMaximized());
    EXPECT_TRUE(gift->isVisible());

    // What the X server shows where the pill sits is the window's own picture of it.
    gift->SetBlink(false);
    const QRect onScreen(gift->mapToGlobal(QPoint(0, 0)), gift->size());
    const QImage drawn =
        window->grab(gift->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    int same = 0;
    const bool onScreenAsDrawn = QTest::qWaitFor(
        [&] {
            const QImage shown =
                window->screen()
                    ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            same = 0;
            for (int y = 0; y < drawn.height() && y < shown.height(); ++y) {
                for (int x = 0; x < drawn.width() && x < shown.width(); ++x) {
                    same += drawn.pixel(x, y) == shown.pixel(x, y) ? 1 : 0;
                }
            }
            return same == drawn.width() * drawn.height();
        },
        5000);
    EXPECT_TRUE(onScreenAsDrawn) << same << " of " << drawn.width() << " x " << drawn.height()
                                 << " pixels as drawn";
    // And the pill's picture is not the caption band's.
    const QImage band = window->grab(gift->geometry().translated(-gift->width() - 4, 0))
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(drawn, band);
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

// "Clear cache" → OK empties the web engine's cache while the game plays: the game's connection
// to the resource server stays open and keeps answering.
TEST_F(GameWindowTest, ClearingTheCacheLeavesTheGamesConnectionAlone) {
    launcher::ResourceServerFront& server = launcher::ResourceServerFront::Instance();
    const int port = server.StartServer(0);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(server.StartProcessing());
    struct Stop {
        launcher::ResourceServerFront& server;
        ~Stop() { server.StopServer(); }
    } stop{server};
    Open(port);

    // The movie's page opens the connection the way the player's socket proxy does, and says
    // hello as the game does.
    QWebEnginePage* page = window->Movie()->View()->page();
    QStringList hello;
    for (uint8_t byte : launcher::kClientHello) {
        hello << QString::number(byte);
    }
    page->runJavaScript(QStringLiteral(R"(
        window.testSocket = {state: "opening", messages: 0};
        testSocket.ws = new WebSocket("ws://127.0.0.1:%1/");
        testSocket.ws.binaryType = "arraybuffer";
        testSocket.ws.onopen = () => {
            testSocket.state = "open";
            testSocket.ws.send(new Uint8Array([%2]));
        };
        testSocket.ws.onmessage = () => { testSocket.messages++; };
        testSocket.ws.onclose = () => { testSocket.state = "closed"; };)")
                            .arg(port)
                            .arg(hello.join(',')));
    auto socketState = [&] {
        QString state;
        page->runJavaScript(
            "window.testSocket ? testSocket.state + ' ' + testSocket.messages : 'none'",
            [&](const QVariant& value) { state = value.toString(); });
        if (!QTest::qWaitFor([&] { return !state.isEmpty(); }, kMovieTimeoutMs)) {
            state = "no answer";
        }
        return state;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return socketState() == "open 1"; }, kMovieTimeoutMs))
        << socketState().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.ConnectionCount() == 1; }, kMovieTimeoutMs));

    MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kOk);
    window->ClearBrowserCache();
    // The engine clears its cache in the background and says nothing when done.
    QTest::qWait(3000);
    EXPECT_EQ(socketState(), "open 1");
    EXPECT_EQ(server.ConnectionCount(), 1);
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

// The type-8 button hides the window into the notification area where there is one; where
// there is none (GNOME, many Wayland desktops) the window would vanish beyond reach, so it
// minimises. The icon's menu shows the game again.
TEST_F(GameWindowTest, TheTrayButtonMinimisesWithoutANotificationArea) {
    Open();
    CxSkinButton* tray = window->FindButtonByType(CGameDialog::kTrayButton);
    ASSERT_NE(tray, nullptr);

    NotificationIcon::SetAvailableForTesting(false);
    tray->click();
    EXPECT_TRUE(window->IsMinimized());
    EXPECT_FALSE(window->IsHiddenInTray());
    EXPECT_EQ(window->TrayIcon(), nullptr);
    window->showNormal();
    QTest::qWait(100);

    NotificationIcon::SetAvailableForTesting(true);
    tray->click();
    EXPECT_TRUE(window->IsHiddenInTray());
    EXPECT_FALSE(window->isVisible());
    ASSERT_NE(window->TrayIcon(), nullptr);
    QMenu* menu = window->TrayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    QAction* show = items[0];
    EXPECT_EQ(show->objectName(), "trayShow");
    EXPECT_EQ(show->text(), "Test Game V2.5");
    show->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->IsHiddenInTray());
}

// The settings menu's repair runs while the window goes on: a progress window shows, the damaged
// file is fetched again from the content server, and a message box gives the summary.
TEST_F(GameWindowTest, RepairingTheCacheShowsProgressAndASummary) {
    testing_support::Nginx nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    launcher::CCurlHttpClient* http = launcher::CCurlHttpClient::GetInstance();
    ASSERT_NE(http, nullptr);
    http->Start();
    const std::string good(6000, 'g');
    testing_support::WriteFile(nginx.root() / "cdn" / "maps" / "town.dat", good);
    const auto cache = app.GetResourceDirectory();
    std::string damaged = good;
    launcher::ScrambleHead(damaged.data(), launcher::kScrambledHeadBytes);
    damaged[4000] ^= 0x10;
    ui_testing::DamagedCache damagedCache(cache, "maps/town.dat", good, damaged);
    app.SetCdnBase(nginx.Url("/cdn/"));
    Open();

    MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kOk);
    window->RepairCache();
    ASSERT_TRUE(window->IsRepairing());
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("repairProgress")), nullptr);
    const int boxes = MessageBoxes::Count();
    MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kOk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsRepairing(); }, kMovieTimeoutMs));
    EXPECT_EQ(MessageBoxes::Count(), boxes + 1);
    EXPECT_EQ(MessageBoxes::LastText().toStdString(),
              "1 cached files checked of 1 resources; 1 damaged files removed, 1 fetched again.");
    std::string repaired = testing_support::ReadFile(cache / "maps" / "town.dat");
    launcher::ScrambleHead(repaired.data(), launcher::kScrambledHeadBytes);
    EXPECT_EQ(repaired, good);
    EXPECT_TRUE(window->isVisible());
    launcher::CCurlHttpClient::Shutdown();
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

// A skin without the logo: the window lacks the logo and nothing else.
class GameWindowWithoutLogoTest : public GameWindowTest {
protected:
    GameWindowWithoutLogoTest() : GameWindowTest({"logo.png"}) {}
};

TEST_F(GameWindowWithoutLogoTest, OpensMaximisedWithTheBossKeyAndGivesTheMovieItsVariables) {
    // The archive names the missing picture, as for every picture it lacks.
    expectedMessages = {"config/logo.png"};
    Open();
    EXPECT_EQ(window->Logo(), nullptr);
    EXPECT_TRUE(window->IsMaximized());
    EXPECT_EQ(window->geometry(), window->screen()->availableGeometry());
    EXPECT_TRUE(window->HasBossKey());
    ASSERT_TRUE(WaitForReport({"0", "init"}));
    EXPECT_EQ(Report({"0", "init"}).at(2), "sid=a&b<c>\"d\"");
    window->EnterFullScreen();
    window->ExitFullScreen();
    EXPECT_TRUE(window->IsMaximized());
}

}  // namespace
