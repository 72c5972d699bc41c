// The launcher window with its web area, under a real X server: pages served by nginx, the
// game address recognised from a click and from a script, keys, the close question, autorun.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "app/LauncherApp.h"
#include "common/Nginx.h"
#include "config/MessagePresenter.h"
#include "ui/SkinFixture.h"
#include "ui/controls/CWebBrowserEx.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/controls/SkinImages.h"
#include "ui/launcher/CLauncherStandardDlg.h"
#include "ui/launcher/CLauncherTranslucentDlg.h"

namespace {

using launcher::LauncherApp;
using launcher::ui::CLauncherStandardDlg;
using launcher::ui::CLauncherTranslucentDlg;
using launcher::ui::CWebBrowserEx;
using launcher::ui::CxSkinButton;
using launcher::ui::MessageBoxes;
using testing_support::Nginx;
using testing_support::WriteFile;
using ui_testing::PackagedLauncher;
using ui_testing::TestLink;

constexpr int kPageTimeoutMs = 30000;

class CollectingPresenter : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        messages.push_back(text);
    }
    std::vector<std::string> messages;
};

// nginx with the operator's pages: a login page whose "Play" link leads to the game address,
// and one that goes there by itself through a script.
class LauncherWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nginx.Running()) << nginx.Error();
        WriteFile(nginx.root() / "login.html",
                  "<html><body style='margin:0;background:#123'>"
                  "<a id='play' href='/game/info.xml?user=demo' style='display:block;"
                  "width:200px;height:100px;background:#0a0'>Play</a></body></html>");
        WriteFile(nginx.root() / "redirect.html",
                  "<html><body><script>setTimeout(function() {"
                  "location.href = '/game/info.xml?by=script'; }, 200);</script></body></html>");
        WriteFile(nginx.root() / "game" / "info.xml", "<root/>");
        MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kNone);
    }
    void TearDown() override { MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kNone); }

    // A launcher skin with a close button (link 1, type 3) and a web area on page (of nginx, or
    // a whole address).
    std::unique_ptr<PackagedLauncher> Skin(const std::string& page,
                                           std::map<std::string, std::string> keys = {
                                               {"logintexts", "Loading..."}}) {
        keys.insert({{"gameheader", "/game/info.xml"},
                     {"loginTextX", "30"},
                     {"loginTextY", "60"},
                     {"closeMsg", "Quit?"}});
        const std::string url = page.starts_with("http:") ? page : nginx.Url(page);
        return std::make_unique<PackagedLauncher>(
            keys, std::vector<TestLink>{{3, "", 604, 6}, {4, url, 20, 44, 600, 280}});
    }
    void Load(const PackagedLauncher& skin) {
        ASSERT_TRUE(app.LoadSkin(skin.path(), presenter))
            << testing::PrintToString(presenter.messages);
        const auto& bytes = app.GetBackgroundImage();
        window = std::make_unique<CLauncherTranslucentDlg>(
            app, launcher::ui::DecodeImage(bytes.data(), bytes.size()));
    }

    CWebBrowserEx* WebArea() const { return window->findChild<CWebBrowserEx*>("web150"); }

    Nginx nginx;
    CollectingPresenter presenter;
    LauncherApp app;
    std::unique_ptr<CLauncherTranslucentDlg> window;
};

TEST_F(LauncherWindowTest, TakesTheGameAddressFromAClickedLink) {
    auto skin = Skin("/login.html");
    Load(*skin);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle(), QString("Test Game V2.5"));
    CWebBrowserEx* area = WebArea();
    ASSERT_NE(area, nullptr);
    // Until its first page has loaded the area is hidden and the login text shows.
    EXPECT_FALSE(area->isVisible());
    EXPECT_EQ(window->grab().toImage().pixelColor(31, 61), QColor(Qt::black));

    QTRY_VERIFY_WITH_TIMEOUT(area->isVisible(), kPageTimeoutMs);
    EXPECT_TRUE(window->Controls()->PageLoaded());
    EXPECT_FALSE(window->GameAddress());

    // F5 loads the page again; Escape and Enter leave the window open.
    QSignalSpy loads(area, &CWebBrowserEx::documentComplete);
    QTest::keyClick(area->focusProxy(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, kPageTimeoutMs);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible());

    QTest::mouseClick(area->focusProxy(), Qt::LeftButton, {}, QPoint(50, 30));
    QTRY_VERIFY_WITH_TIMEOUT(window->GameAddress().has_value(), kPageTimeoutMs);
    EXPECT_EQ(*window->GameAddress(), nginx.Url("/game/info.xml?user=demo"));
    // The window reports the address; the application takes it over for the update.
    EXPECT_EQ(app.GetGameUrl(), "");
    QTRY_VERIFY(!window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

// A login page whose server is down: the area stays hidden behind the login text (or, without
// one, a word of ours) instead of the engine's error page, and the page is asked for again until
// the server answers.
TEST_F(LauncherWindowTest, AsksForTheLoginPageAgainUntilItsServerAnswers) {
    for (const bool withLoginText : {true, false}) {
        SCOPED_TRACE(withLoginText);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();
        auto skin =
            Skin("http://127.0.0.1:" + std::to_string(port) + "/login.html",
                 withLoginText ? std::map<std::string, std::string>{{"logintexts", "Loading..."}}
                               : std::map<std::string, std::string>{});
        Load(*skin);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        CWebBrowserEx* area = WebArea();
        ASSERT_NE(area, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(window->Controls()->FirstPageFailing(), kPageTimeoutMs);
        EXPECT_FALSE(area->isVisible());
        const QImage shown = window->grab().toImage();
        if (withLoginText) {
            EXPECT_EQ(shown.pixelColor(31, 61), QColor(Qt::black));
        } else {
            // Grey text somewhere in the middle of the area's place.
            bool grey = false;
            for (int x = 20; x < 620 && !grey; ++x) {
                for (int y = 44 + 120; y < 44 + 160 && !grey; ++y) {
                    const QColor pixel = shown.pixelColor(x, y);
                    grey = pixel.red() > 0x50 && pixel.red() == pixel.green() &&
                           pixel.green() == pixel.blue();
                }
            }
            EXPECT_TRUE(grey);
        }

        // The server comes back: one page for every request.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
                    client->readAll();
                    client->write(
                        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                        "<html><body style='background:#123'>login</body></html>");
                    client->disconnectFromHost();
                });
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(area->isVisible(), kPageTimeoutMs);
        EXPECT_FALSE(window->Controls()->FirstPageFailing());
        EXPECT_FALSE(window->GameAddress());
        window.reset();
    }
}

TEST_F(LauncherWindowTest, TakesTheGameAddressFromANavigationByScript) {
    auto skin = Skin("/redirect.html");
    Load(*skin);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->GameAddress().has_value(), kPageTimeoutMs);
    EXPECT_EQ(*window->GameAddress(), nginx.Url("/game/info.xml?by=script"));
    QTRY_VERIFY(!window->isVisible());
}

TEST_F(LauncherWindowTest, AsksBeforeClosing) {
    auto skin = Skin("/login.html");
    Load(*skin);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* close = window->findChild<CxSkinButton*>("link1");
    ASSERT_NE(close, nullptr);

    const int asked = MessageBoxes::Count();
    MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kCancel);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(MessageBoxes::Count(), asked + 1);
    EXPECT_EQ(MessageBoxes::LastText(), QString("Quit?"));
    EXPECT_TRUE(window->isVisible());

    MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kOk);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->GameAddress());
}

// F5 loads every web area's own page again, each its own.
TEST_F(LauncherWindowTest, F5ReloadsEachWebAreaWithItsOwnPage) {
    WriteFile(nginx.root() / "one.html", "<html><body>one</body></html>");
    WriteFile(nginx.root() / "two.html", "<html><body>two</body></html>");
    PackagedLauncher skin({{"gameheader", "/game/info.xml"}},
                          {{4, nginx.Url("/one.html"), 20, 44, 290, 280},
                           {4, nginx.Url("/two.html"), 320, 44, 290, 280}});
    Load(skin);
    window->show();
    auto* one = window->findChild<CWebBrowserEx*>("web150");
    auto* two = window->findChild<CWebBrowserEx*>("web151");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    const QUrl oneUrl(QString::fromStdString(nginx.Url("/one.html")));
    const QUrl twoUrl(QString::fromStdString(nginx.Url("/two.html")));
    QTRY_VERIFY_WITH_TIMEOUT(one->LoadedUrl() == oneUrl && two->LoadedUrl() == twoUrl,
                             kPageTimeoutMs);

    QSignalSpy oneLoads(one, &CWebBrowserEx::documentComplete);
    QSignalSpy twoLoads(two, &CWebBrowserEx::documentComplete);
    QTest::keyClick(one->focusProxy(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(oneLoads.count() >= 1 && twoLoads.count() >= 1, kPageTimeoutMs);
    // Whatever else was started has had time to land.
    QTest::qWait(1000);
    EXPECT_EQ(one->LoadedUrl().toString().toStdString(), oneUrl.toString().toStdString());
    EXPECT_EQ(two->LoadedUrl().toString().toStdString(), twoUrl.toString().toStdString());
    EXPECT_FALSE(window->GameAddress());
}

// "/autorun": only the notification-area icon shows until it is clicked; where there is no
// notification area the window shows, or it could never be reached.
TEST_F(LauncherWindowTest, AutorunStartsInTheNotificationArea) {
    auto skin = Skin("/login.html");
    Load(*skin);
    app.SetAutorun(true);
    window->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(window->isVisible());
        GTEST_SKIP() << "no notification area on this display: the window shows instead";
    }
    EXPECT_FALSE(window->isVisible());
    ASSERT_NE(window->Controls()->TrayIcon(), nullptr);
    EXPECT_TRUE(window->Controls()->TrayIcon()->isVisible());
    window->Controls()->RestoreFromTray();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.IsAutorun());
    EXPECT_FALSE(window->Controls()->TrayIcon()->isVisible());
}

}  // namespace
