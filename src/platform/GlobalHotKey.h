#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace launcher::platform {

// A key taken for the program system-wide: its presses reach the program whichever window has
// the keyboard focus, and no other program sees them. On X11, a passive grab of the key on the
// root window through a connection of its own to the X server named by DISPLAY; on Windows, a
// registered hot key.
//
// One thread uses an object: the one that reads its events (the GUI thread, through a socket
// notifier on EventFd()).
class GlobalHotKey {
public:
    // Takes the Home key without modifiers, whatever the state of Caps Lock and Num Lock.
    // Nothing when it cannot be had: no X server (DISPLAY unset, a Wayland-only session), the
    // server cannot be reached, has no Home key, or another program holds the key; then
    // *whyNot, when given, says why in a line of English.
    static std::unique_ptr<GlobalHotKey> GrabHomeKey(std::string* whyNot = nullptr);

    // Lets the key go and closes the connection.
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // A file descriptor that becomes readable when events may be waiting; call TakePresses then.
    // It stays readable once the connection is lost (see Connected).
    int EventFd() const;

    // Takes the events waiting, without blocking, and answers how many times the key went down
    // since the last call. A key held down counts once: the repeats the server makes of it are
    // not presses.
    int TakePresses();

    // False once the connection to the X server is lost (the server ended): no more presses
    // come, and the caller should stop watching EventFd().
    bool Connected() const;

private:
    struct Connection;
    explicit GlobalHotKey(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace launcher::platform
