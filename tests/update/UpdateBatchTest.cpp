// The update's batch file on Windows: its bytes for Windows paths, and the swap it performs
// when the platform layer starts it. Built in the Windows build only (the file is empty
// elsewhere; the batch file's bytes are checked on every system in UpdateScriptTest.cpp).

#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "platform/ExecutablePath.h"
#include "platform/Process.h"
#include "update/UpdateScript.h"

namespace {

namespace fs = std::filesystem;
using launcher::BuildUpdateScript;
using launcher::UpdateScriptName;
using launcher::platform::ScriptKind;
using testing_support::FileComesToHold;
using testing_support::ReadFile;
using testing_support::SameBytes;
using testing_support::WaitUntil;

TEST(UpdateBatchTest, BytesForWindowsPaths) {
    const std::string expected =
        "@ping 127.0.0.1 -n 1 -w 1000 > nul \r\n"
        R"(rename  "C:\\Game\\tarn_vuq\\987Launcher_new.exe" "L.exe")"
        "\r\n"
        R"(move  "C:\\Game\\tarn_vuq\\L.exe" "C:\\Game\\L.exe")"
        "\r\n"
        R"("C:\\Game\\L.exe")"
        "\r\n";
    // The folder ends in a backslash whether or not it was given one.
    for (const wchar_t* folder : {L"C:\\Game\\tarn_vuq\\", L"C:\\Game\\tarn_vuq"}) {
        EXPECT_EQ(BuildUpdateScript(ScriptKind::kBatch, folder, L"987Launcher_new.exe",
                                    L"C:\\Game\\L.exe"),
                  expected);
    }
    EXPECT_EQ(UpdateScriptName(ScriptKind::kBatch), fs::path("Launcher_update.bat"));
}

constexpr wchar_t kReportVariable[] = L"UPDATE_BATCH_TEST_REPORT";
constexpr wchar_t kScriptVariable[] = L"UPDATE_BATCH_TEST_SCRIPT";
constexpr wchar_t kNewLauncherTest[] = L"UpdateBatchChild.ReportsThatItRan";
// What the download has beyond the test program, as a packaged launcher has its archive.
constexpr char kNewLauncherTail[] = "the new launcher";

// Run as the old launcher of the test below: starts the batch file as the launcher does when
// it ends, and ends at once, as the launcher does.
TEST(UpdateBatchChild, StartsTheBatchAndEnds) {
    const wchar_t* script = _wgetenv(kScriptVariable);
    if (script == nullptr || *script == 0) {
        GTEST_SKIP() << "runs only as the old launcher of the batch's test";
    }
    const fs::path path = script;
    ::_wputenv_s(kScriptVariable, L"");
    // What the batch starts, this program's copy, runs only the test that reports that it ran.
    ::_wputenv_s(L"GTEST_FILTER", kNewLauncherTest);
    ASSERT_TRUE(launcher::platform::StartScriptDetached(path));
    std::_Exit(0);
}

// Run as the launcher that the batch starts: says that it ran, and whether it is the new one.
TEST(UpdateBatchChild, ReportsThatItRan) {
    const wchar_t* report = _wgetenv(kReportVariable);
    if (report == nullptr || *report == 0) {
        GTEST_SKIP() << "runs only as the new launcher of the batch's test";
    }
    const bool isNew = ReadFile(launcher::platform::ExecutablePath()).ends_with(kNewLauncherTail);
    std::ofstream(fs::path(report).concat(L".part"))
        << (isNew ? "the new launcher ran" : "the old launcher ran");
    fs::rename(fs::path(report).concat(L".part"), report);
}

// The batch renames the download, moves it over the launcher that started it and starts it.
// Both launchers are copies of this test program (the new one with bytes appended, as a
// packaged launcher has); the old one runs only the test that starts the batch and ends, so
// that the batch's move meets a launcher that is still ending, and the new one, started by
// the batch, only the test that reports that it ran.
TEST(UpdateBatchTest, SwapsTheDownloadInForTheLauncherThatStartedIt) {
    std::random_device random;
    const fs::path root = fs::temp_directory_path() / ("update-batch-" + std::to_string(random()));
    const fs::path resources = root / "My Games" / "tarn_vuq";
    const fs::path launcher = root / "My Games" / "Launcher.exe";
    fs::create_directories(resources);
    fs::copy_file(launcher::platform::ExecutablePath(), launcher);
    const fs::path download = resources / "987Launcher_new.exe";
    fs::copy_file(launcher::platform::ExecutablePath(), download);
    std::ofstream(download, std::ios::binary | std::ios::app) << kNewLauncherTail;
    const std::string newLauncher = ReadFile(download);

    const fs::path script = resources / UpdateScriptName(ScriptKind::kBatch);
    std::ofstream(script, std::ios::binary)
        << BuildUpdateScript(ScriptKind::kBatch, resources, download.filename(), launcher);
    const fs::path report = root / "report.txt";
    ::_wputenv_s(kReportVariable, report.c_str());
    ::_wputenv_s(kScriptVariable, script.c_str());
    const bool started = launcher::platform::StartDetached(
        launcher, {"--gtest_filter=UpdateBatchChild.StartsTheBatchAndEnds"},
        launcher::platform::ProcessPriority::kNormal);
    ::_wputenv_s(kScriptVariable, L"");
    ::_wputenv_s(kReportVariable, L"");
    ASSERT_TRUE(started);
    ASSERT_TRUE(FileComesToHold(report, "the new launcher ran"));
    EXPECT_TRUE(SameBytes(ReadFile(launcher), newLauncher));
    EXPECT_FALSE(fs::exists(download));
    EXPECT_FALSE(fs::exists(resources / "Launcher.exe"));
    std::error_code ignored;
    // The new launcher may still run for a moment; what it holds goes with the folder later.
    WaitUntil([&] { return fs::remove_all(root, ignored) != static_cast<uintmax_t>(-1); });
}

}  // namespace

#endif  // _WIN32
