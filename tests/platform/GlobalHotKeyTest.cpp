#include "platform/GlobalHotKey.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ScopedEnv.h"
#include "common/Typist.h"

namespace {

using testing_support::Typist;

using launcher::platform::GlobalHotKey;
using testing_support::ScopedEnv;

constexpr xcb_keysym_t kHome = 0xff50;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kCapsLock = 0xffe5;
constexpr xcb_keysym_t kNumLock = 0xff7f;

// A generous limit for anything the X server is waited for: a guard against a hanging test.
constexpr auto kPatience = std::chrono::seconds(60);

// An X server of the test's own (Xvfb), on a display number it picks itself, ended with the
// object.
class VirtualXServer {
public:
    VirtualXServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        // The server writes its display number to the pipe once it accepts connections.
        fcntl(fds[1], F_SETFD, 0);
        const std::string displayFd = std::to_string(fds[1]);
        std::vector<std::string> arguments = {"Xvfb",      "-displayfd", displayFd,
                                              "-nolisten", "tcp",        "-screen",
                                              "0",         "640x480x24", "-noreset"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{fds[0], POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~VirtualXServer() { Stop(); }
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Display() const { return display_; }

    // Ends the server and waits for it.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Reads presses from the hot key until there are at least `atLeast` of them, waiting on its
// file descriptor; answers the presses read (fewer only when the limit ran out).
int PressesUntil(GlobalHotKey& key, int atLeast) {
    int presses = key.TakePresses();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (presses < atLeast && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{key.EventFd(), POLLIN, 0};
        poll(&readable, 1, 100);
        presses += key.TakePresses();
    }
    return presses;
}

class GlobalHotKeyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.Display().empty()) << "needs Xvfb (Debian package xvfb)";
        typist.emplace(server.Display());
        ASSERT_TRUE(typist->Usable());
        ASSERT_NE(typist->KeyOf(kHome), 0);
    }

    // How many presses the key reports for what the typist sent: the typist then taps Home once
    // more, and everything before that tap has arrived once the tap has.
    int PressesOf(GlobalHotKey& key) {
        typist->Tap(kHome);
        typist->Sync();
        return PressesUntil(key, 1) - 1;
    }

    VirtualXServer server;
    ScopedEnv display{"DISPLAY", server.Display()};
    std::optional<Typist> typist;
};

TEST_F(GlobalHotKeyTest, CountsPressesOfHomeWhateverTheLockKeys) {
    std::string whyNot;
    std::unique_ptr<GlobalHotKey> key = GlobalHotKey::GrabHomeKey(&whyNot);
    ASSERT_TRUE(key) << whyNot;
    ASSERT_TRUE(key->Connected());

    const struct {
        const char* what;
        std::vector<xcb_keysym_t> locks;  // tapped before and again after: on, then off
        uint16_t state;                   // the modifiers the server then reports
    } cases[] = {
        {"no lock", {}, 0},
        {"Caps Lock", {kCapsLock}, XCB_MOD_MASK_LOCK},
        {"Num Lock", {kNumLock}, XCB_MOD_MASK_2},
        {"both", {kCapsLock, kNumLock}, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (xcb_keysym_t lock : c.locks) {
            typist->Tap(lock);
        }
        typist->Sync();
        ASSERT_EQ(typist->ModifierState(), c.state);
        typist->Tap(kHome);
        typist->Tap(kHome);
        EXPECT_EQ(PressesUntil(*key, 2), 2);
        for (xcb_keysym_t lock : c.locks) {
            typist->Tap(lock);
        }
        EXPECT_EQ(PressesOf(*key), 0);
        EXPECT_EQ(typist->ModifierState(), 0);
    }
}

TEST_F(GlobalHotKeyTest, LeavesHomeWithAModifierToOthers) {
    std::unique_ptr<GlobalHotKey> key = GlobalHotKey::GrabHomeKey();
    ASSERT_TRUE(key);
    typist->Key(kShiftL, true);
    typist->Tap(kHome);
    typist->Key(kShiftL, false);
    EXPECT_EQ(PressesOf(*key), 0);
}

TEST_F(GlobalHotKeyTest, CountsAHeldKeyOnce) {
    std::unique_ptr<GlobalHotKey> key = GlobalHotKey::GrabHomeKey();
    ASSERT_TRUE(key);
    // Held for two seconds by the server's clock, well past the delay after which it repeats a
    // held key.
    typist->Key(kHome, true);
    typist->Key(kHome, false, 2000);
    EXPECT_EQ(PressesOf(*key), 1);
}

TEST_F(GlobalHotKeyTest, OneHolderAtATime) {
    std::unique_ptr<GlobalHotKey> first = GlobalHotKey::GrabHomeKey();
    ASSERT_TRUE(first);
    std::string whyNot;
    EXPECT_FALSE(GlobalHotKey::GrabHomeKey(&whyNot));
    EXPECT_EQ(whyNot, "another program holds the Home key");
    // The failed attempt took nothing from the holder.
    typist->Tap(kHome);
    EXPECT_EQ(PressesUntil(*first, 1), 1);

    first.reset();
    std::unique_ptr<GlobalHotKey> second = GlobalHotKey::GrabHomeKey(&whyNot);
    ASSERT_TRUE(second) << whyNot;
    EXPECT_EQ(PressesOf(*second), 0);
}

TEST_F(GlobalHotKeyTest, ALostServerEndsThePresses) {
    std::unique_ptr<GlobalHotKey> key = GlobalHotKey::GrabHomeKey();
    ASSERT_TRUE(key);
    server.Stop();
    pollfd readable{key->EventFd(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 60000), 1);
    EXPECT_EQ(key->TakePresses(), 0);
    EXPECT_FALSE(key->Connected());
}

TEST(GlobalHotKeyWithoutServerTest, GivesNothing) {
    const struct {
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        std::string why;
    } cases[] = {
        {std::nullopt, std::nullopt, "no X server (DISPLAY is not set)"},
        {"", "wayland-0", "a Wayland session without an X server (DISPLAY is not set)"},
        {":", std::nullopt, "cannot connect to the X server :"},
    };
    for (const auto& c : cases) {
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        std::string whyNot;
        EXPECT_FALSE(GlobalHotKey::GrabHomeKey(&whyNot));
        EXPECT_EQ(whyNot, c.why);
        EXPECT_FALSE(GlobalHotKey::GrabHomeKey());
    }
}

}  // namespace
