#include "ui/game/BossKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ScopedEnv.h"
#include "support/Log.h"

namespace {

using testing_support::ScopedEnv;

std::vector<std::wstring> logged;

int Capture(ostlib::LogLevel, const wchar_t* text, int length) {
    logged.emplace_back(text, static_cast<size_t>(length));
    return 0;
}

// Trying again and again without a display says why once, and again when the reason changes.
TEST(BossKeyTest, SaysOnceWhyThereIsNone) {
    ostlib::SetLogSink(Capture);
    {
        ScopedEnv display("DISPLAY", std::nullopt);
        ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        EXPECT_FALSE(launcher::GrabBossKey());
        EXPECT_FALSE(launcher::GrabBossKey());
        ScopedEnv waylandOnly("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_FALSE(launcher::GrabBossKey());
        EXPECT_FALSE(launcher::GrabBossKey());
    }
    ostlib::SetLogSink(nullptr);
    EXPECT_EQ(logged, (std::vector<std::wstring>{
                          L"boss key: Home cannot be taken: no X server (DISPLAY is not set)",
                          L"boss key: Home cannot be taken: a Wayland session without an X server "
                          L"(DISPLAY is not set)"}));
}

}  // namespace
