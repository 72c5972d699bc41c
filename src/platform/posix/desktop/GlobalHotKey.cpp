#include "platform/GlobalHotKey.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

// The key is taken with a passive grab on the root window (the X11 protocol's GrabKey): while
// the grab stands, the server sends each press of the key to the grabbing connection instead of
// the focused window. A grab is made per key code and per exact set of modifiers, so the key is
// grabbed once for each combination of the lock modifiers (Caps Lock, Num Lock).
namespace launcher::platform {
namespace {

constexpr xcb_keysym_t kHomeKeysym = 0xff50;
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionHandle = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The server's key code to key symbol table.
struct KeyboardMapping {
    xcb_keycode_t firstKeycode = 0;
    size_t symbolsPerKeycode = 0;
    std::span<const xcb_keysym_t> symbols;  // symbolsPerKeycode for each key code in turn

    // The key codes whose first symbol (no modifier, first group) is symbol.
    std::vector<xcb_keycode_t> KeysOf(xcb_keysym_t symbol) const {
        std::vector<xcb_keycode_t> keycodes;
        for (size_t at = 0; symbolsPerKeycode > 0 && at < symbols.size(); at += symbolsPerKeycode) {
            if (symbols[at] == symbol) {
                keycodes.push_back(
                    static_cast<xcb_keycode_t>(firstKeycode + at / symbolsPerKeycode));
            }
        }
        return keycodes;
    }

    // True when the key code produces symbol in any of its columns.
    bool Produces(xcb_keycode_t keycode, xcb_keysym_t symbol) const {
        if (keycode < firstKeycode || symbolsPerKeycode == 0) {
            return false;
        }
        const size_t start = static_cast<size_t>(keycode - firstKeycode) * symbolsPerKeycode;
        for (size_t at = start; at < start + symbolsPerKeycode && at < symbols.size(); ++at) {
            if (symbols[at] == symbol) {
                return true;
            }
        }
        return false;
    }
};

// The modifier that Num Lock sets: the one a Num_Lock key is mapped to, else Mod2, where
// keyboard layouts usually put it.
uint16_t NumLockModifier(xcb_connection_t* connection, const KeyboardMapping& mapping) {
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (reply) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
                if (keycode != 0 && mapping.Produces(keycode, kNumLockKeysym)) {
                    return static_cast<uint16_t>(1u << modifier);
                }
            }
        }
    }
    return XCB_MOD_MASK_2;
}

xcb_screen_t* ScreenNumber(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    return screens.rem > 0 ? screens.data : nullptr;
}

void Explain(std::string* whyNot, std::string text) {
    if (whyNot != nullptr) {
        *whyNot = std::move(text);
    }
}

}  // namespace

struct GlobalHotKey::Connection {
    ConnectionHandle handle;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::vector<xcb_keycode_t> keycodes;
    std::vector<uint16_t> modifierSets;
    // The time of the last release of each key code seen: a press at the same moment is the
    // server repeating a held key (it sends each repeat as a release and a press).
    std::vector<std::pair<xcb_keycode_t, xcb_timestamp_t>> lastRelease;

    void Ungrab() {
        for (xcb_keycode_t keycode : keycodes) {
            for (uint16_t modifiers : modifierSets) {
                xcb_ungrab_key(handle.get(), keycode, root, modifiers);
            }
        }
        xcb_flush(handle.get());
    }

    bool IsRepeat(xcb_keycode_t keycode, xcb_timestamp_t time) const {
        for (const auto& [key, released] : lastRelease) {
            if (key == keycode) {
                return released == time;
            }
        }
        return false;
    }

    void NoteRelease(xcb_keycode_t keycode, xcb_timestamp_t time) {
        for (auto& [key, released] : lastRelease) {
            if (key == keycode) {
                released = time;
                return;
            }
        }
        lastRelease.emplace_back(keycode, time);
    }

    bool IsOurs(xcb_keycode_t keycode) const {
        for (xcb_keycode_t key : keycodes) {
            if (key == keycode) {
                return true;
            }
        }
        return false;
    }
};

std::unique_ptr<GlobalHotKey> GlobalHotKey::GrabHomeKey(std::string* whyNot) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        Explain(whyNot, wayland != nullptr && wayland[0] != '\0'
                            ? "a Wayland session without an X server (DISPLAY is not set)"
                            : "no X server (DISPLAY is not set)");
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->handle.reset(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* c = connection->handle.get();
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        Explain(whyNot, std::string("cannot connect to the X server ") + display);
        return nullptr;
    }
    xcb_screen_t* screen = ScreenNumber(c, screenNumber);
    if (screen == nullptr) {
        Explain(whyNot, "the X server has no screen " + std::to_string(screenNumber));
        return nullptr;
    }
    connection->root = screen->root;

    const xcb_setup_t* setup = xcb_get_setup(c);
    Reply<xcb_get_keyboard_mapping_reply_t> mappingReply(xcb_get_keyboard_mapping_reply(
        c,
        xcb_get_keyboard_mapping(c, setup->min_keycode,
                                 static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    if (!mappingReply) {
        Explain(whyNot, "cannot read the X server's keyboard mapping");
        return nullptr;
    }
    const KeyboardMapping mapping{
        setup->min_keycode, mappingReply->keysyms_per_keycode,
        std::span<const xcb_keysym_t>(
            xcb_get_keyboard_mapping_keysyms(mappingReply.get()),
            static_cast<size_t>(xcb_get_keyboard_mapping_keysyms_length(mappingReply.get())))};
    connection->keycodes = mapping.KeysOf(kHomeKeysym);
    if (connection->keycodes.empty()) {
        Explain(whyNot, "the keyboard has no Home key");
        return nullptr;
    }
    const uint16_t numLock = NumLockModifier(c, mapping);
    connection->modifierSets = {0, XCB_MOD_MASK_LOCK, numLock,
                                static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};

    std::vector<xcb_void_cookie_t> grabs;
    for (xcb_keycode_t keycode : connection->keycodes) {
        for (uint16_t modifiers : connection->modifierSets) {
            grabs.push_back(xcb_grab_key_checked(c, 0, connection->root, modifiers, keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    int failure = 0;
    for (xcb_void_cookie_t grab : grabs) {
        Reply<xcb_generic_error_t> error(xcb_request_check(c, grab));
        if (error && failure == 0) {
            failure = error->error_code;
        }
    }
    if (failure != 0 || xcb_connection_has_error(c) != 0) {
        connection->Ungrab();
        Explain(whyNot, failure == XCB_ACCESS
                            ? "another program holds the Home key"
                            : "the X server refused to grab the Home key (error " +
                                  std::to_string(failure) + ")");
        return nullptr;
    }
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(std::move(connection)));
}

GlobalHotKey::GlobalHotKey(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

GlobalHotKey::~GlobalHotKey() {
    if (Connected()) {
        connection_->Ungrab();
    }
}

int GlobalHotKey::EventFd() const {
    return xcb_get_file_descriptor(connection_->handle.get());
}

bool GlobalHotKey::Connected() const {
    return xcb_connection_has_error(connection_->handle.get()) == 0;
}

int GlobalHotKey::TakePresses() {
    int presses = 0;
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_->handle.get())}) {
        switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS: {
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
                if (connection_->IsOurs(press->detail) &&
                    !connection_->IsRepeat(press->detail, press->time)) {
                    ++presses;
                }
                break;
            }
            case XCB_KEY_RELEASE: {
                const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
                connection_->NoteRelease(release->detail, release->time);
                break;
            }
            default:
                break;  // errors and notices (a changed keyboard mapping) are of no concern
        }
    }
    return presses;
}

}  // namespace launcher::platform
