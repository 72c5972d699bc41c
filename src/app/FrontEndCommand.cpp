/*
 * Turns a Flash external-interface request into a command by taking the quoted function name and
 * matching it against a link number or a fixed name.
 */
#include "app/FrontEndCommand.h"

#include "support/DecimalText.h"

namespace launcher {
namespace {

constexpr size_t kMaxCommandName = 63;

}  // namespace

FrontEndCommand ReadFrontEndCommand(std::string_view request, size_t linkCount) {
    const size_t open = request.find('"');
    // A missing opening quote carries npos into close, so both missing cases end in kNone.
    const size_t close = open == std::string_view::npos ? open : request.find('"', open + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    // Truncated to kMaxCommandName, so a longer name is compared by its first 63 characters only.
    const std::string_view name =
        request.substr(open + 1, close - open - 1).substr(0, kMaxCommandName);
    if (name.size() > 1 && name[0] == '!') {
        const int64_t number = ostlib::string::ReadInteger(name.substr(1));
        // The number must lie in 1..linkCount: with 3 links, "!2" opens link 2, while "!0" or "!4"
        // matches no name below and gives kNone.
        if (number >= 1 && static_cast<uint64_t>(number) <= linkCount) {
            return {FrontEndCommand::Kind::kOpenLink, static_cast<int>(number)};
        }
    }
    if (name == "quit") {
        return {FrontEndCommand::Kind::kQuit};
    }
    if (name == "minimal") {
        return {FrontEndCommand::Kind::kMinimize};
    }
    if (name == "end") {
        return {FrontEndCommand::Kind::kEnd};
    }
    return {};
}

}  // namespace launcher
