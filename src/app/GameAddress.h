#pragma once

#include <optional>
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
//   watcher.OnDocumentComplete(url); // a page has loaded
//
// The first page that loads only makes the web areas appear; every later page, and every
// navigation, is tested for the marker. Once an address has been taken, nothing more is.
class GameAddressWatcher {
public:
    struct Reaction {
        bool showWebAreas = false;  // the first page has loaded
        bool hideWebAreas = false;  // a loaded page was the game: hide it before leaving
        std::optional<std::string> gameAddress;
    };

    explicit GameAddressWatcher(std::string marker) : marker(std::move(marker)) {}

    Reaction OnDocumentComplete(std::string_view url);
    Reaction OnBeforeNavigate(std::string_view url);

    bool PageLoaded() const { return documentCount > 0; }
    bool Taken() const { return taken; }

private:
    std::optional<std::string> Take(std::string_view url);

    const std::string marker;
    int documentCount = 0;
    bool taken = false;
};

}  // namespace launcher
