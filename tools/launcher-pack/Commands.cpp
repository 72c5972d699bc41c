#include "Commands.h"

#include <cstdio>

namespace launcher::pack {

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "launcher-pack: %s\n", message.c_str());
    return code;
}

}  // namespace launcher::pack
