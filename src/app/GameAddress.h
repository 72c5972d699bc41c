#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace launcher {

// The game address in a page address, recognised by the skin's marker ("gameheader"): none
// when the marker does not occur (byte-wise, case-sensitive); the rest after it when the
// address begins with it; otherwise the whole address. An empty marker matches every address.
std::optional<std::string> RecognizeGameAddress(std::string_view url, std::string_view marker);

// Watches the pages of the launcher window's first web area for the game address.
//
//   GameAddressWatcher watcher(config.gameheader);
//   watcher.OnBeforeNavigate(url);   // a navigation starts (also one started by a script)
//   watcher.OnDocumentComplete(url, loaded); // a page has loaded, or failed to
//
// The first page that loads only makes the web areas appear; every later page, and every
// navigation, is tested for the marker. Once an address has been taken, nothing more is.
// While the first page fails to load (no answer: the engine would show its own error page),
// the web areas stay hidden and the first page is asked for again after growing pauses.
class GameAddressWatcher {
public:
    struct Reaction {
        bool showWebAreas = false;  // the first page has loaded
        bool hideWebAreas = false;  // a loaded page was the game: hide it before leaving
        std::optional<std::string> gameAddress;
        // The first page failed to load: ask for it again after this many milliseconds.
        int retryFirstPageMs = 0;
    };
    // The longest pause before the first page is asked for again.
    static constexpr int kLongestRetryMs = 60'000;

    explicit GameAddressWatcher(std::string marker) : marker(std::move(marker)) {}

    Reaction OnDocumentComplete(std::string_view url, bool loaded = true);
    Reaction OnBeforeNavigate(std::string_view url);

    bool PageLoaded() const { return documentCount > 0; }
    bool Taken() const { return taken; }
    // The first page has failed to load and not loaded since.
    bool FirstPageFailing() const { return documentCount == 0 && firstPageFailures > 0; }

private:
    std::optional<std::string> Take(std::string_view url);

    const std::string marker;
    int documentCount = 0;
    int firstPageFailures = 0;
    bool taken = false;
    std::minstd_rand random{std::random_device{}()};
};

}  // namespace launcher
