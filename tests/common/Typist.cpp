/*
 * Drives an X server as a second client. The constructor connects, records the first screen's root
 * window, and reads the keyboard mapping into pairs of key code and first key symbol. The other
 * methods send fake key and pointer events through the XTEST extension, or make round trips to
 * query the server. If the connection or mapping request fails, the constructor returns early.
 */
#include "common/Typist.h"

#include <xcb/xtest.h>

#include <cstdlib>

namespace testing_support {

Typist::Typist(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_.get()) != 0) {
        // The early return leaves root_ at 0, so Usable() is false, and symbols_ empty, so KeyOf()
        // returns 0.
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_.get());
    root_ = xcb_setup_roots_iterator(setup).data->root;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_.get(),
        xcb_get_keyboard_mapping(connection_.get(), setup->min_keycode,
                                 setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (mapping == nullptr) {
        return;
    }
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping);
    // Only the first symbol of each key code is kept. With 4 symbols per code, indices 0, 4 and 8
    // give codes min_keycode, min_keycode+1 and min_keycode+2.
    for (int at = 0; at < count; at += mapping->keysyms_per_keycode) {
        symbols_.emplace_back(setup->min_keycode + at / mapping->keysyms_per_keycode, symbols[at]);
    }
    std::free(mapping);
}

xcb_keycode_t Typist::KeyOf(xcb_keysym_t symbol) const {
    for (const auto& [keycode, keysym] : symbols_) {
        if (keysym == symbol) {
            return keycode;
        }
    }
    return 0;
}

void Typist::Key(xcb_keysym_t symbol, bool down, uint32_t delayMs) {
    // A symbol that no key types is sent as key code 0.
    xcb_test_fake_input(connection_.get(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, KeyOf(symbol),
                        delayMs, root_, 0, 0, 0);
    xcb_flush(connection_.get());
}

void Typist::Tap(xcb_keysym_t symbol) {
    // The 2 ms delay on the press also holds back the release sent after it, because the server
    // handles this client's requests in order.
    Key(symbol, true, 2);
    Key(symbol, false);
}

void Typist::Click(int x, int y) {
    // The motion event moves the pointer on root_ to (x, y); the press and release of button 1
    // each wait 2 ms in the server.
    xcb_test_fake_input(connection_.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    xcb_test_fake_input(connection_.get(), XCB_BUTTON_PRESS, 1, 2, root_, 0, 0, 0);
    xcb_test_fake_input(connection_.get(), XCB_BUTTON_RELEASE, 1, 2, root_, 0, 0, 0);
    xcb_flush(connection_.get());
}

void Typist::Sync() {
    // The input-focus request needs a reply, and the server answers in order, so the reply comes
    // only after all earlier requests are handled. It is freed unread.
    std::free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()),
                                        nullptr));
}

uint16_t Typist::ModifierState() {
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(
        connection_.get(), xcb_query_pointer(connection_.get(), root_), nullptr);
    // mask holds the modifier and button bits; a failed query gives 0.
    const uint16_t state = pointer != nullptr ? pointer->mask : 0;
    std::free(pointer);
    return state;
}

}  // namespace testing_support
