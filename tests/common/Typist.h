#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// Another client of an X server: types on the keyboard and clicks through the XTEST extension.
class Typist {
public:
    explicit Typist(const std::string& display);

    bool Usable() const { return xcb_connection_has_error(connection_.get()) == 0 && root_ != 0; }

    // The first key code that types symbol; 0 when none does.
    xcb_keycode_t KeyOf(xcb_keysym_t symbol) const;

    // Presses or releases the key of symbol. A delay makes the server wait that many
    // milliseconds before it takes the event (and this client's later requests).
    void Key(xcb_keysym_t symbol, bool down, uint32_t delayMs = 0);

    // Presses and releases the key of symbol, the press a moment after anything typed before.
    void Tap(xcb_keysym_t symbol);

    // Moves the pointer to (x, y) of the screen and clicks the left button there.
    void Click(int x, int y);

    // Waits until the server has taken everything sent so far.
    void Sync();

    // The modifiers and buttons the server holds as pressed or locked now.
    uint16_t ModifierState();

private:
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection_;
    xcb_window_t root_ = 0;
    std::vector<std::pair<xcb_keycode_t, xcb_keysym_t>> symbols_;
};

}  // namespace testing_support
