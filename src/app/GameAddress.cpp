/*
 * Finds the game address in page addresses and, per navigation and page load of a web area,
 * decides whether to show or hide the web areas, retry the first page or take the address. Once an
 * address is taken, every later call returns an empty reaction.
 */
#include "app/GameAddress.h"

#include "support/Backoff.h"

namespace launcher {

std::optional<std::string> RecognizeGameAddress(std::string_view url, std::string_view marker) {
    const size_t at = url.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(at == 0 ? url.substr(marker.size()) : url);
}

GameAddressWatcher::Reaction GameAddressWatcher::OnDocumentComplete(std::string_view url,
                                                                    bool loaded) {
    Reaction reaction;
    if (taken) {
        return reaction;
    }
    // Only failures before any page has loaded are retried; a later failed load falls through and
    // is counted and tested like any other page.
    if (documentCount == 0 && !loaded) {
        // A second, then doubling up to a minute.
        constexpr int kSecondMs = 1000;
        // GrowingPause is given the longest pause in seconds (60), and its result is scaled back
        // to milliseconds.
        reaction.retryFirstPageMs =
            ostlib::GrowingPause(++firstPageFailures, kLongestRetryMs / kSecondMs, random) *
            kSecondMs;
        return reaction;
    }
    if (++documentCount == 1) {
        reaction.showWebAreas = true;
        return reaction;
    }
    reaction.gameAddress = Take(url);
    reaction.hideWebAreas = reaction.gameAddress.has_value();
    return reaction;
}

GameAddressWatcher::Reaction GameAddressWatcher::OnBeforeNavigate(std::string_view url) {
    Reaction reaction;
    if (!taken) {
        reaction.gameAddress = Take(url);
    }
    return reaction;
}

std::optional<std::string> GameAddressWatcher::Take(std::string_view url) {
    std::optional<std::string> address = RecognizeGameAddress(url, marker);
    // taken follows the latest test, but once it is true no caller tests again.
    taken = address.has_value();
    return address;
}

}  // namespace launcher
