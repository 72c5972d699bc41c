#pragma once

#include <string>
#include <vector>

#include "config/MessagePresenter.h"

namespace config_test {

// Keeps every message shown as "caption: text".
class RecordingPresenter : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + ": " + text);
    }

    std::vector<std::string> messages;
};

}  // namespace config_test
