// The launcher window's web area against the stand-in WebView2 runtime: its place over the
// picture, its first address, and the navigations that carry the game address.
#include <gtest/gtest.h>

#include <string>

#include "app/LauncherApp.h"
#include "config/MessagePresenter.h"
#include "ui/SkinFixture.h"
#include "ui/win32/LauncherWindow.h"
#include "win32/Win32Testing.h"

namespace launcher::winui {
namespace {

using namespace launcher::winui::win32_testing;

class NoMessages : public MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        ADD_FAILURE() << text;
    }
};

class LauncherWebAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Register(kStandInVersion, StandInLocation().wstring()));
    }
    void TearDown() override { Unregister(); }

    // A window whose web area (40, 60, 300 x 200) starts at firstUrl; the game page's marker
    // is "game=".
    void Open(const std::string& firstUrl) {
        skin = std::make_unique<ui_testing::PackagedLauncher>(
            std::map<std::string, std::string>{{"gameheader", "game="}},
            std::vector<ui_testing::TestLink>{{4, firstUrl, 40, 60, 300, 200}});
        ASSERT_TRUE(app.LoadSkin(skin->path(), presenter));
        window = std::make_unique<LauncherWindow>(app);
        ASSERT_TRUE(window->Show());
    }

    NoMessages presenter;
    LauncherApp app;
    std::unique_ptr<ui_testing::PackagedLauncher> skin;
    std::unique_ptr<LauncherWindow> window;
};

TEST_F(LauncherWebAreaTest, SitsOverThePictureAndOpensItsFirstAddress) {
    ASSERT_NO_FATAL_FAILURE(Open("http://127.0.0.1:1/login.html"));
    StandIn standIn;
    ASSERT_TRUE(PumpUntil([&] {
        standIn = StandIn();
        return standIn.Loaded() &&
               StandIn::Text(standIn.lastNavigation) == L"http://127.0.0.1:1/login.html";
    }));
    RECT bounds{};
    BOOL visible = FALSE;
    int focus = 0;
    DWORD background = 0;
    BOOL closed = TRUE;
    ASSERT_TRUE(standIn.controller(&bounds, &visible, &focus, &background, &closed));
    EXPECT_EQ(bounds.right - bounds.left, 300);
    EXPECT_EQ(bounds.bottom - bounds.top, 200);

    // The area's own window, over the launcher window at the link's place.
    ASSERT_EQ(window->WebAreaWindows().size(), 1u);
    RECT area{};
    RECT launcher{};
    ::GetWindowRect(window->WebAreaWindows()[0], &area);
    ::GetWindowRect(window->Handle(), &launcher);
    EXPECT_EQ(area.left - launcher.left, 40);
    EXPECT_EQ(area.top - launcher.top, 60);
    EXPECT_EQ(::GetWindow(window->WebAreaWindows()[0], GW_OWNER), window->Handle());
    EXPECT_EQ(::GetWindowLongW(window->WebAreaWindows()[0], GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_FALSE(window->GameAddress());

    // A link of the page that asks for a new window, to the game page: that is the address.
    EXPECT_EQ(standIn.openWindow(L"http://127.0.0.1:1/play?game=abc&ticket=1"), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Ended(); }));
    EXPECT_EQ(window->GameAddress(),
              std::optional<std::string>("http://127.0.0.1:1/play?game=abc&ticket=1"));
    EXPECT_EQ(window->Result(), FrontEnd::kResultOk);
}

// A first page that does not load (the stand-in loads no page from the network) keeps the area
// hidden behind a notice, and is asked for again after a pause.
TEST_F(LauncherWebAreaTest, AFirstPageThatDoesNotLoadIsAskedForAgain) {
    ASSERT_NO_FATAL_FAILURE(Open("http://127.0.0.1:1/login.html"));
    StandIn standIn;
    ASSERT_TRUE(PumpUntil([&] {
        standIn = StandIn();
        return standIn.Loaded() && standIn.navigations() >= 1;
    }));
    ASSERT_TRUE(PumpUntil([&] { return standIn.navigations() >= 2; }));
    EXPECT_EQ(StandIn::Text(standIn.lastNavigation), L"http://127.0.0.1:1/login.html");
    ASSERT_EQ(window->WebAreaWindows().size(), 1u);
    EXPECT_FALSE(::IsWindowVisible(window->WebAreaWindows()[0]));
    EXPECT_FALSE(window->GameAddress());
}

TEST_F(LauncherWebAreaTest, AFirstAddressThatIsTheGamePageEndsTheWindowAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Open("http://127.0.0.1:1/play?game=xyz"));
    ASSERT_TRUE(PumpUntil([&] { return window->Ended(); }));
    EXPECT_EQ(window->GameAddress(),
              std::optional<std::string>("http://127.0.0.1:1/play?game=xyz"));
}

}  // namespace
}  // namespace launcher::winui
