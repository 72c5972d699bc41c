#pragma once

#include <cstddef>

namespace testing_support {

// The resident set size of this process in bytes (0 when it cannot be read).
size_t ResidentBytes();

}  // namespace testing_support
