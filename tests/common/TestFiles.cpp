/*
 * Provides file helpers for tests: a TempDir that creates a uniquely named folder and removes it
 * with its contents, whole-file reads and writes in binary mode, and a byte comparison that
 * reports both sizes and the first offset that differs. Other helpers make unreadable files,
 * symbolic links whose result is checked, and ZIP archives. MakeZip writes through
 * launcher::ZipWriter into a TempDir of its own and returns the file's bytes. ProgramFromEnv
 * resolves program paths from the environment, or else from values built in at compile time.
 */
#include "common/TestFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include "platform/win32/WindowsApi.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "config/ZipWriter.h"

namespace testing_support {

TempDir::TempDir() {
#ifdef _WIN32
    // A name nobody has taken: creating the folder fails when it exists.
    std::random_device random;
    // Up to 100 random names are tried. create_directory returns false for a name that already
    // exists, so only a folder created here is taken.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("launcher-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
        }
    }
    if (path_.empty()) {
        ADD_FAILURE() << "cannot create a temporary folder";
    }
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored because a destructor has no way to report them.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened contributes no bytes, so the result is then empty.
    out << in.rdbuf();
    return out.str();
}

testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    // This gives the offset of the first byte that differs, or the shorter length when one text is
    // a prefix of the other: "abcd" against "abxd" gives 2, and "ab" against "abc" also gives 2.
    const auto differs =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first;
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size()
           << " were expected; the first difference is at offset " << (differs - actual.begin());
}

void WriteFile(const std::filesystem::path& path, std::string_view data) {
    // Missing parent folders are created first; a bare file name has no parent and needs none.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool MakeUnreadable(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    // Root reads files whatever their mode, so for root the call returns false without changing
    // the file.
    return geteuid() != 0 && chmod(path.c_str(), 0) == 0;
#endif
}

bool MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A relative target is resolved from the link's folder, as the system follows it. The resolved
    // path decides between a file link and a folder link and is used to check the result.
    const fs::path resolved = target.is_absolute() ? target : link.parent_path() / target;
    const bool folder = fs::is_directory(resolved, error);
#ifdef _WIN32
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (folder) {
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    // The link's text as given: a relative one stays relative.
    if (!::CreateSymbolicLinkW(link.c_str(), fs::path(target).make_preferred().c_str(), flags)) {
        return false;
    }
#else
    if (folder) {
        fs::create_directory_symlink(target, link, error);
    } else {
        fs::create_symlink(target, link, error);
    }
    if (error) {
        return false;
    }
#endif
    // A link that exists but does not lead to the target counts as a failure and is removed, so
    // nothing is left behind.
    if (!fs::is_symlink(link, error) || !fs::equivalent(link, resolved, error)) {
        fs::remove(link, error);
        return false;
    }
    return true;
}

std::string MakeZip(const std::map<std::string, std::string>& entries) {
    TempDir dir;
    auto zipPath = dir / "fixture.zip";
    launcher::ZipWriter writer(zipPath);
    for (const auto& [name, content] : entries) {
        EXPECT_TRUE(writer.Add(name, content)) << name;
    }
    EXPECT_TRUE(writer.Close());
    return ReadFile(zipPath);
}

std::filesystem::path ProgramFromEnv(const char* variable) {
    // A set, non-empty environment value wins over the path compiled in.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
        return value;
    }
    static const std::map<std::string, std::string> builtIn = {
        {"LAUNCHER_BIN", TEST_LAUNCHER_BIN},
        {"LAUNCHER_PACK_BIN", TEST_LAUNCHER_PACK_BIN},
        {"LAUNCHER_SOURCE_DIR", TEST_LAUNCHER_SOURCE_DIR},
    };
    auto it = builtIn.find(variable);
    if (it == builtIn.end()) {
        // Only the three names above have a fallback. Any other unset name fails the test and
        // returns an empty path.
        ADD_FAILURE() << variable << " is not set";
        return {};
    }
    return it->second;
}

std::string LineStarting(const std::string& text, const std::string& key) {
    // The search includes the newline before the key, so a match at the very start of text is not
    // found. For "a\nkey=1\nb" and key "key", at is 1 and the result is "key=1". With no newline
    // after the match, the length comes out huge and substr stops at the end of text.
    size_t at = text.find("\n" + key);
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

}  // namespace testing_support
