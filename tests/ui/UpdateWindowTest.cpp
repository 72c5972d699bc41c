// The update window over a flow with canned answers, on the offscreen platform: the skin's
// pictures, the status line and the bar follow the flow; only the close button ends it.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "app/LauncherApp.h"
#include "app/UpdateFlow.h"
#include "common/IdleResourceServer.h"
#include "config/MessagePresenter.h"
#include "ui/DesktopFrontEnd.h"
#include "ui/SkinFixture.h"
#include "ui/controls/CProgressCtrlST.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/update/UpdateDlg.h"

namespace {

namespace fs = std::filesystem;
using launcher::LauncherApp;
using launcher::RequestKind;
using launcher::UpdateFlow;
using IdleServer = testing_support::IdleResourceServer;
using launcher::ui::UpdateDlg;

// Any message shown fails the test; for setups that must load without complaint.
class NoMessages : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        ADD_FAILURE() << text;
    }
};

// Keeps every text in order, so a test can compare the full list afterwards.
class CollectedMessages : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

// True when some pixel of the rectangle has the colour.
bool Shows(const QImage& image, QRect area, QColor color) {
    // The scan runs inclusively to bottom() and right(), which QRect defines as top+height-1 and
    // left+width-1.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == color) {
                return true;
            }
        }
    }
    return false;
}

class UpdateWindowTest : public testing::Test {
protected:
    // The skin must be loaded first, because UpdateFlowSettings::From reads the loaded
    // configuration.
    void SetUp() override {
        ASSERT_TRUE(app.LoadSkin(skin.path(), presenter));
        launcher::UpdateFlowSettings settings = launcher::UpdateFlowSettings::From(
            app.GetConfig(), skin.folder() / "cache", "/bin/true");
        // A fixed port, so that the game-info URL can be compared exactly.
        settings.connectPort = 27001;
        flow = std::make_unique<UpdateFlow>(
            app, server, settings,
            [this](RequestKind kind, const std::string& url, const std::filesystem::path&,
                   std::shared_ptr<launcher::TransferProgress> watched) {
                // Requests are only recorded, never sent; watched ones keep their progress object
                // so that a test can move a download by hand.
                sent.push_back({kind, url});
                if (watched) {
                    progress[kind] = std::move(watched);
                }
            },
            [] {});
        flow->SetGameUrl("http://127.0.0.1:1/game.xml");
        window = std::make_unique<UpdateDlg>(app, *flow);
    }

    static constexpr char kLongTip[] =
        "Cannot reach the server, please check the network connection, the firewall and the "
        "proxy settings of this computer, then wait:";
    // The long tipmsg4 replaces the fixture's short failure text, and the single link is of type
    // 4.
    ui_testing::PackagedLauncher skin{{{"tipmsg4", kLongTip}}, {{4, "http://127.0.0.1:1/"}}};
    NoMessages presenter;
    LauncherApp app;
    IdleServer server;
    std::vector<std::pair<RequestKind, std::string>> sent;
    std::map<RequestKind, std::shared_ptr<launcher::TransferProgress>> progress;
    std::unique_ptr<UpdateFlow> flow;
    std::unique_ptr<UpdateDlg> window;
};

TEST_F(UpdateWindowTest, ShowsTheFlowAndEndsOnlyByItsCloseButton) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // True here because the skin has its picture; compare the test without update.png.
    EXPECT_TRUE(window->IsComplete());
    EXPECT_EQ(window->size(), QSize(560, 130));
    // QTRY_COMPARE runs the event loop until the flow has sent its first request.
    QTRY_COMPARE(sent.size(), size_t{1});
    EXPECT_EQ(sent[0].second, "http://127.0.0.1:1/game.xml?connectPort=27001&clientversionz=2");

    QImage shown = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);  // the rounded corner is transparent
    EXPECT_EQ(window->StatusText(), QString("Checking"));
    // Status-coloured pixels in the line's area show that "Checking" was drawn.
    EXPECT_TRUE(Shows(shown, QRect(58, 52, 60, 16), QColor(0xFF, 0x80, 0x20)));
    // The bar: the skin's rectangle (64, 84)-(496, 102), empty yet.
    ASSERT_NE(window->ProgressBar(), nullptr);
    // 432 by 18 is the skin's right and bottom minus its left and top: 496-64 and 102-84.
    EXPECT_EQ(window->ProgressBar()->geometry(), QRect(64, 84, 432, 18));
    EXPECT_EQ(window->ProgressBar()->Range().Pos(), 0);

    const std::string info =
        "<root><flashVars>a=1</flashVars><cdnUrl>http://127.0.0.1:1/cdn/</cdnUrl>"
        "<asynUrl>http://127.0.0.1:1/n</asynUrl></root>";
    // A successful game info fed by hand moves the flow to step 1 of 4, a quarter of the bar's
    // 0..1000 range.
    flow->OnRequestComplete(RequestKind::GameInfo, 200, true,
                            reinterpret_cast<const uint8_t*>(info.data()), info.size(), nullptr,
                            sent[0].second);
    EXPECT_EQ(window->StatusText(), QString("Step 1/4"));
    EXPECT_EQ(window->ProgressBar()->Range().Pos(), 250);
    shown = window->grab().toImage();
    // The fill is 432*250/1000 = 108 pixels from x 64, ending near 172, so x 70 is inside it and x
    // 300 is beyond.
    EXPECT_EQ(shown.pixelColor(70, 92), QColor(0xE8, 0xB8, 0x40));  // the tile, a quarter in
    EXPECT_NE(shown.pixelColor(300, 92), QColor(0xE8, 0xB8, 0x40));

    // Keys and the right button never end it.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::mouseClick(window.get(), Qt::RightButton, {}, QPoint(200, 60));
    // Even a direct close() leaves the window shown.
    window->close();
    EXPECT_TRUE(window->isVisible());

    // A left click on the close button rejects the dialog and moves the flow to kClosed.
    QTest::mouseClick(window->CloseButton(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(flow->GetState(), UpdateFlow::State::kClosed);
}

// Every status stays between the window's margins, cut with an ellipsis where it is too long;
// a running download's figures stand at the line's right end, and the bar moves with them.
TEST_F(UpdateWindowTest, FitsTheStatusAndShowsADownloadAtItsRightEnd) {
    const QColor status(0xFF, 0x80, 0x20);
    const QRect leftPart(58, 52, 200, 16);
    // The right margin mirrors the left one of 58: it starts at x 503 and runs 57 pixels to the
    // window's edge at 559.
    const QRect rightMargin(560 - 58 + 1, 40, 57, 40);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(sent.size(), size_t{1});
    // An unreachable game info shows tipmsg4, the long text, which has to be cut to fit.
    flow->OnRequestComplete(RequestKind::GameInfo, 0, false, nullptr, 0, nullptr, sent[0].second,
                            launcher::TransferFailure::kUnreachable);
    EXPECT_EQ(window->StatusText(), QString(kLongTip));
    QImage shown = window->grab().toImage();
    EXPECT_TRUE(Shows(shown, leftPart, status));
    // No status colour in the right margin shows that the text was cut before reaching it.
    EXPECT_FALSE(Shows(shown, rightMargin, status));

    const std::string info =
        "<root><flashVars>a=1</flashVars><cdnUrl>http://127.0.0.1:1/cdn/</cdnUrl>"
        "<asynUrl>http://127.0.0.1:1/n</asynUrl></root>";
    const std::string key = "1 2";
    flow->OnRequestComplete(RequestKind::GameInfo, 200, true,
                            reinterpret_cast<const uint8_t*>(info.data()), info.size(), nullptr,
                            sent[0].second);
    flow->OnRequestComplete(RequestKind::HashKey, 200, true,
                            reinterpret_cast<const uint8_t*>(key.data()), key.size(), nullptr,
                            "http://127.0.0.1:1/cdn/hashkey.txt");
    // After the hash key the flow starts the game SWF download with a watched progress object.
    ASSERT_TRUE(progress[RequestKind::GameSwf]);
    // 10 of 50 MiB received is a fifth of the download.
    progress[RequestKind::GameSwf]->total = 50 * 1024 * 1024;
    progress[RequestKind::GameSwf]->received = 10 * 1024 * 1024;
    // The timer polls the progress, so the status and bar update only after it runs.
    flow->OnTimer();
    EXPECT_EQ(window->StatusText(), QString("Step 2/4"));
    // At least 525: the bar has passed the start of step 2 at 500 by part of the download's
    // progress.
    EXPECT_GE(window->ProgressBar()->Range().Pos(), 500 + 50 / 2);
    shown = window->grab().toImage();
    EXPECT_TRUE(Shows(shown, QRect(58, 52, 60, 16), status));
    // Status colour near the right end shows the download figures, still inside the right margin.
    EXPECT_TRUE(Shows(shown, QRect(400, 52, 560 - 58 - 400, 16), status));
    EXPECT_FALSE(Shows(shown, rightMargin, status));
}

// Without its picture the window names the missing entry, starts nothing and keeps an
// ordinary frame, so that it can still be closed.
TEST(UpdateWindowWithoutPictureTest, NamesTheEntryAndCanBeClosed) {
    // The third argument leaves update.png out of the archive.
    ui_testing::PackagedLauncher skin({}, {{4, "http://127.0.0.1:1/"}}, {"update.png"});
    CollectedMessages messages;
    LauncherApp app;
    ASSERT_TRUE(app.LoadSkin(skin.path(), messages));
    IdleServer server;
    int sent = 0;
    UpdateFlow flow(
        app, server,
        launcher::UpdateFlowSettings::From(app.GetConfig(), skin.folder(), "/bin/true"),
        [&](RequestKind, const std::string&, const std::filesystem::path&,
            std::shared_ptr<launcher::TransferProgress>) { ++sent; },
        [] {});
    UpdateDlg window(app, flow);
    // Building the window reports the missing entry once, by its archive path.
    EXPECT_EQ(messages.texts, std::vector<std::string>{"config/update.png"});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.IsComplete());
    // Without the picture the window keeps its normal frame instead of the frameless shape.
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // After 50 ms of event loop, no request shows that the flow was never started, not just slow.
    QTest::qWait(50);
    EXPECT_EQ(sent, 0);
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

// A request to end the program (a launcher update is ready, SIGTERM) from another thread ends
// the update window even while one of its message boxes runs its own loop.
TEST(DesktopFrontEndTest, RequestQuitEndsTheWindowUnderAMessageBox) {
    ui_testing::PackagedLauncher skin({}, {{4, "http://127.0.0.1:1/"}});
    NoMessages presenter;
    LauncherApp app;
    ASSERT_TRUE(app.LoadSkin(skin.path(), presenter));
    launcher::ui::DesktopFrontEnd frontEnd(app);
    // The app must know the front end for the quit request to reach the window.
    app.SetFrontEnd(&frontEnd);
    IdleServer server;
    server.bindResult = -2;  // no port: "Bind port fail"
    UpdateFlow flow(
        app, server,
        launcher::UpdateFlowSettings::From(app.GetConfig(), skin.folder(), "/bin/true"),
        [](RequestKind, const std::string&, const std::filesystem::path&,
           std::shared_ptr<launcher::TransferProgress>) {},
        [] {});
    // The count taken before the run lets the thread wait until a new message box is actually
    // open.
    const int boxes = launcher::ui::MessageBoxes::Count();
    std::thread other([&] {
        // Polls every 20 ms from the other thread until the count rises.
        while (launcher::ui::MessageBoxes::Count() == boxes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Called off the GUI thread while the box runs its nested event loop.
        frontEnd.RequestQuit();
    });
    // The bind failure opens a message box, and the quit request ends both the box and the window,
    // which reports cancel.
    EXPECT_EQ(frontEnd.RunUpdateWindow(flow), launcher::FrontEnd::kResultCancel);
    other.join();
    EXPECT_EQ(launcher::ui::MessageBoxes::LastText(), QString("Bind port fail"));
    // The quit request stays set after the window has gone.
    EXPECT_TRUE(frontEnd.QuitRequested());
    // Nothing opens afterwards.
    EXPECT_EQ(frontEnd.RunUpdateWindow(flow), launcher::FrontEnd::kResultCancel);
    // Clears the pointer before frontEnd goes out of scope.
    app.SetFrontEnd(nullptr);
}

}  // namespace
