#pragma once

#include <cstddef>
#include <string_view>

namespace launcher {

// What the opening movie of the Flash front end asks for with an external-interface call: the
// function name is the command.
struct FrontEndCommand {
    enum class Kind {
        kNone,
        kOpenLink,  // "!N": the url of link N (1-based) of the configuration
        kQuit,      // "quit"
        kMinimize,  // "minimal"
        kEnd,       // "end": the launcher window follows
    };
    Kind kind = Kind::kNone;
    int link = 0;
};

// The command of a call's request text: the text between its first two double quotes (the
// function name, at most 63 characters of it). "!N" counts only when link N exists among
// linkCount links; names are compared case-sensitively; anything else is kNone.
FrontEndCommand ReadFrontEndCommand(std::string_view request, size_t linkCount);

}  // namespace launcher
