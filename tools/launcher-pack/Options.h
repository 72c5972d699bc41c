#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace launcher::pack {

// Command arguments: options that each take one value, switches that take none, and positional
// arguments.
struct Options {
    std::map<std::string, std::string> values;
    std::set<std::string> switches;
    std::vector<std::string> positional;

    std::string Get(const std::string& name, const std::string& fallback = {}) const;
    bool Has(const std::string& name) const { return values.count(name) != 0; }
    bool IsSet(const std::string& name) const { return switches.count(name) != 0; }
};

// Parses args against the known value options and switches; on a mistake prints it (with the
// command's name) and returns nothing. "--help" is reported through helpWanted.
std::optional<Options> ParseOptions(const std::string& command,
                                    const std::vector<std::string>& args,
                                    std::initializer_list<const char*> known, bool* helpWanted,
                                    std::initializer_list<const char*> knownSwitches = {});

}  // namespace launcher::pack
