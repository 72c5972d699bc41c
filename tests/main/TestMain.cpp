#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The variable's value, taken out of the environment so that the programs a test starts (test
// programs among them) do not write the same file.
std::string TakeEnvironment(const char* name) {
    const char* value = std::getenv(name);
    std::string taken = value != nullptr ? value : "";
    if (value != nullptr) {
#ifdef _WIN32
        _putenv_s(name, "");
#else
        unsetenv(name);
#endif
    }
    return taken;
}

}  // namespace

// The entry point of the test programs: Google Test's own, with three additions.
int main(int argc, char** argv) {
    // Output to a pipe (CTest's) waits in the program's buffer until the program ends; a test
    // program that a crash ends would show nothing of what it printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // scripts/wine-run tells a program that wine did not start from one that started and failed
    // by this file, created before any test runs...
    const std::string started = TakeEnvironment("LAUNCHER_TEST_STARTED_FILE");
    const std::string finished = TakeEnvironment("LAUNCHER_TEST_FINISHED_FILE");
    if (!started.empty()) {
        if (std::FILE* file = std::fopen(started.c_str(), "w")) {
            std::fclose(file);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // ... and learns the program's status from this one, in case wine then fails to end it.
    if (!finished.empty()) {
        if (std::FILE* file = std::fopen(finished.c_str(), "w")) {
            std::fprintf(file, "%d\n", status);
            std::fclose(file);
        }
    }
    return status;
}
