#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/Process.h"
#ifdef _WIN32
#include "support/Unicode.h"
#endif

namespace testing_support {

// Sets (or with nullopt removes) an environment variable for the life of the object. Values
// are UTF-8; on Windows they go into the process's wide environment, as a value set by the
// user does, with characters that the "ANSI" code page cannot hold.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value)
        : name(name), previous(launcher::platform::EnvironmentVariable(name)) {
        Set(name, value);
    }
    ~ScopedEnv() { Set(name, previous); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
#ifdef _WIN32
    static void Set(const char* name, const std::optional<std::string>& value) {
        // An empty value removes the variable.
        _wputenv_s(launcher::Utf8ToWide(name).c_str(),
                   value ? launcher::Utf8ToWide(*value).c_str() : L"");
    }
#else
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
#endif

    const char* name;
    std::optional<std::string> previous;
};

}  // namespace testing_support
