/*
 * Tries for Home on each call. A failure is logged only when its reason differs from the last one
 * logged, and a success clears that memory so the next failure logs again. The mutex guards
 * lastLogged across concurrent callers.
 */
#include "ui/game/BossKey.h"

#include <mutex>
#include <string>

#include "support/Log.h"

namespace launcher {

std::unique_ptr<platform::GlobalHotKey> GrabBossKey() {
    static std::mutex mutex;
    static std::string lastLogged;

    std::string whyNot;
    std::unique_ptr<platform::GlobalHotKey> key = platform::GlobalHotKey::GrabHomeKey(&whyNot);
    std::lock_guard guard(mutex);
    if (key) {
        lastLogged.clear();
    } else if (whyNot != lastLogged) {
        ostlib::Log(ostlib::LogLevel::kError, "boss key: Home cannot be taken: {}", whyNot.c_str());
        lastLogged = whyNot;
    }
    return key;
}

}  // namespace launcher
