// What the platform layer does on Windows alone: the registry values it writes, shell link
// names, the hot key, and how started processes run. Built in the Windows build only (the
// file is empty elsewhere); the portable behaviour is in PlatformLayerTest.cpp.

#ifdef _WIN32

#include <gtest/gtest.h>

#include "platform/win32/WindowsApi.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "platform/Desktop.h"
#include "platform/ExecutablePath.h"
#include "platform/File.h"
#include "platform/GlobalHotKey.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
namespace platform = launcher::platform;
using testing_support::ReadFile;
using testing_support::WaitUntil;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kEmulationKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
// Set for a child run of this program: where PlatformChild reports how it runs.
constexpr wchar_t kReportVariable[] = L"PLATFORM_TEST_CHILD_REPORT";

std::string UniqueName(const char* prefix) {
    std::random_device random;
    return prefix + std::to_string(random());
}

// True under Wine, which runs these tests on other systems and lacks some of what Windows does
// (it gives every process the normal priority class whatever CreateProcess is asked for).
bool RunsUnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<std::wstring> ReadStringValue(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t value[1024];
    DWORD bytes = sizeof value;
    if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

std::optional<DWORD> ReadNumberValue(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (::RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// Links made with the system's own call (the standard library cannot make them here): one to a
// folder on the way and one in the file's place are met. Making them needs developer mode or
// the administrator's rights; Wine makes them but cannot open a link itself.
TEST(Win32File, OpenWithoutLinksMeetsSymbolicLinks) {
    if (RunsUnderWine()) {
        GTEST_SKIP() << "Wine cannot open a symbolic link itself";
    }
    const fs::path folder = fs::temp_directory_path() / UniqueName("platform-links-");
    fs::create_directories(folder / "real");
    std::ofstream(folder / "real" / "file") << "content";
    constexpr DWORD kUnprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    const bool made =
        ::CreateSymbolicLinkW((folder / "folder link").c_str(), (folder / "real").c_str(),
                              SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
        ::CreateSymbolicLinkW((folder / "real" / "file link").c_str(),
                              (folder / "real" / "file").c_str(), kUnprivileged);
    if (made) {
        for (const fs::path& path :
             {folder / "folder link" / "file", folder / "real" / "file link"}) {
            bool linkMet = false;
            const platform::FileHandle file =
                platform::FileOpenNoLinks(path, platform::FileAccess::kRead, nullptr, &linkMet);
            EXPECT_EQ(file, platform::kInvalidFileHandle) << path;
            platform::FileClose(file);
            EXPECT_TRUE(linkMet) << path;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (!made) {
        GTEST_SKIP() << "no symbolic link can be made here";
    }
}

TEST(Win32Autostart, RunValueHoldsTheQuotedProgramAndTheArgument) {
    const std::string name = UniqueName("launcher-test-游戏-");
    const std::wstring wideName = launcher::platform::win32::Utf8ToWide(name);
    const struct {
        const char* argument;
        const wchar_t* command;
    } cases[] = {
        {"/autorun", L"\"C:\\Games\\游戏 x\\Launcher.exe\" /autorun"},
        {"two words", L"\"C:\\Games\\游戏 x\\Launcher.exe\" \"two words\""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            platform::WriteAutostartEntry(name, L"C:\\Games\\游戏 x\\Launcher.exe", c.argument));
        EXPECT_EQ(ReadStringValue(HKEY_CURRENT_USER, kRunKey, wideName.c_str()), c.command);
    }
    EXPECT_TRUE(platform::RemoveAutostartEntry(name));
    EXPECT_EQ(ReadStringValue(HKEY_CURRENT_USER, kRunKey, wideName.c_str()), std::nullopt);
    EXPECT_TRUE(platform::RemoveAutostartEntry(name));
    EXPECT_EQ(platform::AutostartEntryPath(name), fs::path());
}

// The value is named by the executable's file name and follows the installed engine's version;
// reading that version needs full access to the machine's key, which the administrator has.
TEST(Win32BrowserEmulation, WritesTheValueForTheInstalledVersion) {
    const std::string file = UniqueName("launcher-test-") + ".exe";
    const std::wstring wideFile = platform::win32::Utf8ToWide(file);
    const platform::BrowserEmulationResult result =
        platform::WriteBrowserEmulation(fs::path(L"C:\\Games") / wideFile);
    const std::optional<std::wstring> version =
        ReadStringValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version");
    const std::optional<DWORD> written =
        ReadNumberValue(HKEY_CURRENT_USER, kEmulationKey, wideFile.c_str());
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kEmulationKey, wideFile.c_str());
    switch (result) {
        case platform::BrowserEmulationResult::kWritten:
            ASSERT_TRUE(version);
            EXPECT_EQ(written,
                      platform::BrowserEmulationValueFor(platform::win32::WideToUtf8(*version)));
            break;
        case platform::BrowserEmulationResult::kNothingToDo:
            EXPECT_EQ(written, std::nullopt);
            break;
        case platform::BrowserEmulationResult::kVersionUnknown:
            EXPECT_EQ(written, std::nullopt);
            GTEST_SKIP() << "no full access to the engine's key here";
        default:
            FAIL() << "the value could not be written: " << static_cast<int>(result);
    }
}

TEST(Win32Desktop, ShortcutNamesLoseWhatFileNamesCannotHold) {
    const struct {
        const char* name;
        const wchar_t* file;
    } cases[] = {
        {"游戏", L"游戏.lnk"},          {"a:b", L"a_b.lnk"},
        {"x/y\\z", L"x_y_z.lnk"},       {"what?*\"<>|", L"what______.lnk"},
        {"tab\there", L"tab_here.lnk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DesktopShortcutPath(L"C:\\Desk", c.name),
                  fs::path(L"C:\\Desk") / c.file)
            << c.name;
    }
    EXPECT_EQ(platform::FolderInsteadOfDesktop(L"D:\\Users\\me\\Desktop"), fs::path(L"D:\\"));
}

// One program at a time holds the key; it is free again once its holder lets it go.
TEST(Win32HotKey, OneHolderAtATime) {
    std::string whyNot;
    std::unique_ptr<platform::GlobalHotKey> first = platform::GlobalHotKey::GrabHomeKey(&whyNot);
    if (!first) {
        GTEST_SKIP() << "the Home key cannot be had here: " << whyNot;
    }
    EXPECT_TRUE(first->Connected());
    EXPECT_EQ(first->TakePresses(), 0);
    EXPECT_EQ(platform::GlobalHotKey::GrabHomeKey(&whyNot), nullptr);
    EXPECT_EQ(whyNot, "another program holds the key");
    first.reset();
    EXPECT_NE(platform::GlobalHotKey::GrabHomeKey(&whyNot), nullptr) << whyNot;
}

// Run as a child of the tests below: reports its priority class and whether it has a console
// window of its own.
TEST(PlatformChild, ReportsHowItRuns) {
    const wchar_t* report = _wgetenv(kReportVariable);
    if (report == nullptr) {
        GTEST_SKIP() << "runs only as a child of the process tests";
    }
    std::ofstream out(fs::path(report).concat(L".part"));
    out << ::GetPriorityClass(::GetCurrentProcess()) << " "
        << (::GetConsoleWindow() != nullptr && ::IsWindowVisible(::GetConsoleWindow()) ? "visible"
                                                                                       : "hidden");
    out.close();
    fs::rename(fs::path(report).concat(L".part"), report);
}

class Win32Process : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / UniqueName("platform-process-");
        fs::create_directories(folder);
        report = folder / "report.txt";
        ::_wputenv_s(kReportVariable, report.c_str());
    }
    void TearDown() override {
        ::_wputenv_s(kReportVariable, L"");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The child's report: its priority class (unless Wine runs it, see RunsUnderWine) and
    // whether its console window is visible. Waited for by its content: under Wine the report
    // has been seen empty just after the child's rename made it appear.
    std::string WaitForReport() {
        std::string text;
        if (!WaitUntil([&] { return (text = ReadFile(report)).find(' ') != std::string::npos; })) {
            return "no report: " + text;
        }
        if (RunsUnderWine()) {
            text.replace(0, text.find(' '), "?");
        }
        return text;
    }

    static std::string Expected(DWORD priorityClass) {
        return (RunsUnderWine() ? "?" : std::to_string(priorityClass)) + " hidden";
    }

    fs::path folder;
    fs::path report;
};

TEST_F(Win32Process, DetachedProgramsRunAtTheAskedPriorityWithoutAWindow) {
    const struct {
        platform::ProcessPriority priority;
        DWORD priorityClass;
    } cases[] = {
        {platform::ProcessPriority::kIdle, IDLE_PRIORITY_CLASS},
        {platform::ProcessPriority::kNormal, ::GetPriorityClass(::GetCurrentProcess())},
    };
    for (const auto& c : cases) {
        fs::remove(report);
        ASSERT_TRUE(platform::StartDetached(platform::ExecutablePath(),
                                            {"--gtest_filter=PlatformChild.ReportsHowItRuns"},
                                            c.priority));
        EXPECT_EQ(WaitForReport(), Expected(c.priorityClass));
    }
}

// The update's batch file runs hidden at the lowest priority, and so does what it starts.
TEST_F(Win32Process, ScriptsRunHiddenAtTheLowestPriority) {
    const fs::path script = folder / "run child.bat";
    std::ofstream(script) << "@\"" << platform::ExecutablePath().string()
                          << "\" --gtest_filter=PlatformChild.ReportsHowItRuns > nul\r\n";
    ASSERT_TRUE(platform::StartScriptDetached(script));
    EXPECT_EQ(WaitForReport(), Expected(IDLE_PRIORITY_CLASS));
}

// A launcher that the update's batch file started takes the normal priority back from the
// lowest one; any other priority class is left as it is.
TEST(Win32Priority, OnlyTheLowestPriorityIsLeft) {
    const HANDLE self = ::GetCurrentProcess();
    const DWORD before = ::GetPriorityClass(self);
    const struct {
        DWORD given;
        DWORD expected;
    } cases[] = {
        {IDLE_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS},
        {BELOW_NORMAL_PRIORITY_CLASS, BELOW_NORMAL_PRIORITY_CLASS},
        {NORMAL_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS},
        {ABOVE_NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(::SetPriorityClass(self, c.given));
        if (::GetPriorityClass(self) != c.given) {
            ::SetPriorityClass(self, before);
            GTEST_SKIP() << "this system does not keep the priority class a process gives itself";
        }
        platform::LeaveIdlePriority();
        EXPECT_EQ(::GetPriorityClass(self), c.expected) << c.given;
    }
    ::SetPriorityClass(self, before);
}

}  // namespace

#endif  // _WIN32
