/*
 * Tells whether a compositing manager runs on the default screen of the X server named by DISPLAY,
 * by asking the server whether any window owns the compositing selection for that screen. A failed
 * connection, a missing reply or an atom that does not exist each count as no compositor.
 * ConnectionCloser disconnects on every return.
 */
#include "platform/Compositing.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace launcher::platform {
namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

bool X11CompositingManagerRunning() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    int screen = 0;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, &screen));
    if (!connection || xcb_connection_has_error(connection.get()) != 0) {
        return false;
    }
    // A compositing manager owns the selection _NET_WM_CM_S<screen> (EWMH).
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // only_if_exists is 1, so a name the server does not know comes back as XCB_ATOM_NONE instead
    // of being created.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection.get(),
        xcb_intern_atom(connection.get(), 1, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (atom == nullptr) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection.get(), xcb_get_selection_owner(connection.get(), selection), nullptr);
    if (owner == nullptr) {
        return false;
    }
    const bool running = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return running;
}

}  // namespace launcher::platform
