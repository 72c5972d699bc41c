#pragma once

#include "config/MessagePresenter.h"

namespace launcher {

// Whatever shows the application's windows: the desktop front end or the headless one.
class FrontEnd : public MessagePresenter {
public:
    // Asks the loop that is running now (a window's or the headless one's) to end. Any thread
    // may call it; it returns at once, without waiting for the loop or calling into the
    // application.
    virtual void RequestQuit() = 0;
};

}  // namespace launcher
