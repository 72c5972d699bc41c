/*
 * Turns a command's argument list into value options, switches and positional arguments, and later
 * looks values up by option name. ParseOptions walks the arguments once from the left. A help flag
 * stops the walk at once. An argument led by a dash is matched against the switches first and then
 * against the value options, which take the next argument as their value. Anything else is
 * positional.
 */
#include "Options.h"

#include <algorithm>
#include <cstring>

#include "Commands.h"

namespace launcher::pack {

std::string Options::Get(const std::string& name, const std::string& fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
}

std::optional<Options> ParseOptions(const std::string& command,
                                    const std::vector<std::string>& args,
                                    std::initializer_list<const char*> known, bool* helpWanted,
                                    std::initializer_list<const char*> knownSwitches) {
    Options options;
    *helpWanted = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            *helpWanted = true;
            // Whatever was parsed before the help flag is returned as well, and every argument
            // after it goes unread.
            return options;
        }
        // A lone "-" is too short to be an option, so it ends up positional.
        if (arg.size() > 1 && arg[0] == '-') {
            if (std::any_of(knownSwitches.begin(), knownSwitches.end(),
                            [&](const char* name) { return arg == name; })) {
                options.switches.insert(arg);
                continue;
            }
            bool isKnown = std::any_of(known.begin(), known.end(),
                                       [&](const char* name) { return arg == name; });
            if (!isKnown) {
                Fail(kExitUsage, command + ": unknown option '" + arg + "'");
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                Fail(kExitUsage, command + ": option '" + arg + "' needs a value");
                return std::nullopt;
            }
            // The next argument is taken as the value even when it starts with a dash, so "-o
            // --json" sets -o to "--json". A repeated option keeps its last value.
            options.values[arg] = args[++i];
            continue;
        }
        options.positional.push_back(arg);
    }
    return options;
}

}  // namespace launcher::pack
