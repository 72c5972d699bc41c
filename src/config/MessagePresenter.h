#pragma once

#include <string>

namespace launcher {

// Where the core's user-facing messages go: a message box on the desktop, standard
// error in the headless front end, a captured list in the operator's tool and the tests.
// Texts and captions are UTF-8.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
};

}  // namespace launcher
