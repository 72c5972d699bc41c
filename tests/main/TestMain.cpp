#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The entry point of the test programs: Google Test's own, with two additions.
int main(int argc, char** argv) {
    // Output to a pipe (CTest's) waits in the program's buffer until the program ends; a test
    // program that a crash ends would show nothing of what it printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // scripts/wine-run tells a program that wine did not start from one that started and failed
    // by this file, created before any test runs.
    if (const char* started = std::getenv("LAUNCHER_TEST_STARTED_FILE"); started && *started) {
        if (std::FILE* file = std::fopen(started, "w")) {
            std::fclose(file);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
