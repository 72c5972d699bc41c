// The movie player on a real X server: a real movie in the real player, calls both ways.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include "app/InvokeXml.h"
#include "support/Log.h"
#include "ui/player/CShockwaveFlash.h"

namespace {

using launcher::ui::CShockwaveFlash;

constexpr int kMovieTimeoutMs = 15000;

class MoviePlayerTest : public testing::Test {
protected:
    void SetUp() override {
        ostlib::InstallLogSinkFromEnvironment();
        player = std::make_unique<CShockwaveFlash>(nullptr);
        player->resize(400, 300);
        player->show();
        QObject::connect(player.get(), &CShockwaveFlash::FlashCall,
                         [this](const std::string& request) { calls.push_back(request); });
    }

    bool WaitForCall(const std::string& part) {
        return QTest::qWaitFor(
            [&] {
                for (const std::string& call : calls) {
                    if (call.find(part) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            kMovieTimeoutMs);
    }

    std::unique_ptr<CShockwaveFlash> player;
    std::vector<std::string> calls;
};

TEST_F(MoviePlayerTest, MovieCallsTheHostAndTheHostCallsTheMovie) {
    ASSERT_TRUE(player->LoadMovieFromFile(LAUNCHER_PROBE_MOVIE));
    ASSERT_TRUE(WaitForCall("ready")) << testing::PrintToString(calls);
    player->CallFunction(launcher::BuildClientCall(2, {"a&b<c>"}));
    ASSERT_TRUE(WaitForCall("event")) << testing::PrintToString(calls);
    for (auto& c : calls)
        std::printf("%s\n", c.c_str());
}

}  // namespace
