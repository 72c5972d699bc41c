#include "app/GameAddress.h"

#include <gtest/gtest.h>

namespace {

using launcher::GameAddressWatcher;
using launcher::RecognizeGameAddress;

TEST(GameAddressTest, RecognizesTheMarker) {
    const struct {
        const char* url;
        const char* marker;
        std::optional<std::string> address;
    } cases[] = {
        // In the query: the whole address is the game's.
        {"http://site/login?client=2&u=1", "client=2", "http://site/login?client=2&u=1"},
        // At the very start: the marker comes off.
        {"game:http://site/info.xml", "game:", "http://site/info.xml"},
        {"http://site/news", "client=2", std::nullopt},
        // Compared byte for byte.
        {"http://site/?CLIENT=2", "client=2", std::nullopt},
        // An empty marker matches everything, even the empty page.
        {"about:blank", "", "about:blank"},
        // The first occurrence decides: at the start, it comes off.
        {"xhttp://x/x", "x", "http://x/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " / " + c.marker);
        EXPECT_EQ(RecognizeGameAddress(c.url, c.marker), c.address);
    }
}

// The first page that loads only brings the web areas up, even when it carries the marker;
// later pages and every navigation are tested, and only the first address found is taken.
TEST(GameAddressTest, WatcherTakesTheFirstGameAddressAfterTheFirstPage) {
    GameAddressWatcher watcher("/game/");
    EXPECT_FALSE(watcher.OnBeforeNavigate("http://site/login").gameAddress);

    GameAddressWatcher::Reaction first = watcher.OnDocumentComplete("http://site/game/");
    EXPECT_TRUE(first.showWebAreas);
    EXPECT_FALSE(first.gameAddress);
    EXPECT_TRUE(watcher.PageLoaded());

    GameAddressWatcher::Reaction news = watcher.OnDocumentComplete("http://site/news");
    EXPECT_FALSE(news.showWebAreas);
    EXPECT_FALSE(news.gameAddress);

    GameAddressWatcher::Reaction loaded = watcher.OnDocumentComplete("http://site/game/?u=1");
    EXPECT_TRUE(loaded.hideWebAreas);
    EXPECT_EQ(loaded.gameAddress, "http://site/game/?u=1");
    EXPECT_TRUE(watcher.Taken());
    EXPECT_FALSE(watcher.OnBeforeNavigate("http://site/game/?u=2").gameAddress);

    GameAddressWatcher byNavigation("/game/");
    GameAddressWatcher::Reaction started = byNavigation.OnBeforeNavigate("http://s/game/x");
    EXPECT_EQ(started.gameAddress, "http://s/game/x");
    EXPECT_FALSE(started.hideWebAreas);
}

// A first page that cannot be loaded keeps the web areas hidden and is asked for again after
// pauses that grow to a minute; once it loads, the watcher goes on as usual. A later page that
// fails (the game's own address may) is still a page.
TEST(GameAddressTest, WatcherAsksForAFailingFirstPageAgainAfterGrowingPauses) {
    GameAddressWatcher watcher("/game/");
    int previous = 0;
    for (int failure = 1; failure <= 10; ++failure) {
        const GameAddressWatcher::Reaction failed =
            watcher.OnDocumentComplete("http://site/login", false);
        EXPECT_FALSE(failed.showWebAreas);
        EXPECT_FALSE(failed.gameAddress);
        EXPECT_GE(failed.retryFirstPageMs, 750) << failure;
        EXPECT_LE(failed.retryFirstPageMs, GameAddressWatcher::kLongestRetryMs * 5 / 4) << failure;
        EXPECT_GE(failed.retryFirstPageMs, previous / 2) << failure;
        previous = failed.retryFirstPageMs;
        EXPECT_FALSE(watcher.PageLoaded());
        EXPECT_TRUE(watcher.FirstPageFailing());
    }
    EXPECT_GE(previous, GameAddressWatcher::kLongestRetryMs * 3 / 4);

    const GameAddressWatcher::Reaction first = watcher.OnDocumentComplete("http://site/login");
    EXPECT_TRUE(first.showWebAreas);
    EXPECT_EQ(first.retryFirstPageMs, 0);
    EXPECT_FALSE(watcher.FirstPageFailing());
    const GameAddressWatcher::Reaction game =
        watcher.OnDocumentComplete("http://site/game/?u=1", false);
    EXPECT_EQ(game.gameAddress, "http://site/game/?u=1");
    EXPECT_EQ(game.retryFirstPageMs, 0);
}

}  // namespace
