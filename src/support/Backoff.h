#pragma once

#include <random>

namespace ostlib {

// The pause before trying again after the failures-th failure in a row (1, 2, ...), in units
// of the caller's choice: one unit, doubling up to longest units, each a quarter longer or
// shorter at random, so that the clients of a server that failed do not all come back in the
// same second. Never less than one unit.
int GrowingPause(int failures, int longest, std::minstd_rand& random);

}  // namespace ostlib
