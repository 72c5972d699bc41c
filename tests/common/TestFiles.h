#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace testing_support {

// A fresh folder under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
// Whether actual holds exactly the bytes of expected. For whole programs and other large
// contents: on failure it gives the sizes and the first offset that differs, where EXPECT_EQ
// would print both and compute their difference line by line (gigabytes of memory for a
// program of a few megabytes).
testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);
// The first line of text that starts with key (not the first line of all), without its end;
// empty when there is none.
std::string LineStarting(const std::string& text, const std::string& key);
void WriteFile(const std::filesystem::path& path, std::string_view data);
// Takes every permission from the file, so that reading it fails. False where the test cannot
// make a file unreadable so: as root, who reads files whatever their mode, and on Windows.
bool MakeUnreadable(const std::filesystem::path& path);
// Makes a symbolic link at link to target (relative to the link's folder unless absolute), to
// a file or a folder as target is one. False, leaving nothing behind, where no link that can be
// followed can be made: Windows lets only administrators and developer mode make them, and Wine
// makes links that nothing can follow.
bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link);

// The bytes of a ZIP archive holding the given entries (name -> content).
std::string MakeZip(const std::map<std::string, std::string>& entries);

// Path of a built program or of the source tree: LAUNCHER_BIN, LAUNCHER_PACK_BIN or
// LAUNCHER_SOURCE_DIR, from the environment when set there, else as the build placed them.
std::filesystem::path ProgramFromEnv(const char* variable);

}  // namespace testing_support
