// The program built without the desktop front end (LAUNCHER_DESKTOP=OFF, the Windows build): it
// runs with --headless only, and its help says so. The desktop build's options are
// HeadlessProgramTest's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Programs.h"
#include "common/TestFiles.h"

namespace {

using testing_support::ProgramFromEnv;
using testing_support::ProgramRun;
using testing_support::RunProgram;

TEST(HeadlessOnlyProgramTest, RunsOnlyWithHeadlessAndSaysSo) {
#ifndef LAUNCHER_HEADLESS_ONLY
    GTEST_SKIP() << "this build has the desktop front end";
#endif
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // a part of it
        std::string err;  // a part of it
    } cases[] = {
        {{}, 2, "", "this launcher was built without windows; run launcher --headless"},
        {{"/autorun"}, 2, "", "built without windows"},
        {{"--log-file", "launcher.log"}, 2, "", "built without windows"},
        {{"--help"}, 0, "--headless only; without --headless it says so", ""},
        {{"--headless", "--bogus"}, 2, "", "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
        ProgramRun run = RunProgram(ProgramFromEnv("LAUNCHER_BIN"), c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    // The help describes no windows.
    const std::string help = RunProgram(ProgramFromEnv("LAUNCHER_BIN"), {"--help"}).out;
    EXPECT_EQ(help.find("Without --headless it shows its windows"), std::string::npos);
    EXPECT_EQ(help.find("DISPLAY"), std::string::npos);
}

}  // namespace
