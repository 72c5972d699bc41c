#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The entry point of the test programs: Google Test's own, with three additions.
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
    const int status = RUN_ALL_TESTS();
    // ... and tells it the program's status by this one, in case wine then fails to end it.
    if (const char* finished = std::getenv("LAUNCHER_TEST_FINISHED_FILE"); finished && *finished) {
        if (std::FILE* file = std::fopen(finished, "w")) {
            std::fprintf(file, "%d\n", status);
            std::fclose(file);
        }
    }
    return status;
}
