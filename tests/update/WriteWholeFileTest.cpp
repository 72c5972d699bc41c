#include "update/WriteWholeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFiles.h"
#include "platform/File.h"

namespace {

namespace fs = std::filesystem;
namespace platform = launcher::platform;
using launcher::WriteWholeFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(WriteWholeFileTest, LeavesExactlyTheBytesAndNothingElse) {
    const std::string binary(
        "\0\x01\xff\r\n"
        "tail",
        9);
    struct Case {
        const char* what;
        const char* before;  // null: no file yet
        std::string bytes;
    } cases[] = {
        {"new file", nullptr, binary},
        {"replaces a longer file", "an older and much longer content", binary},
        {"empty", "old", ""},
        {"large", nullptr, std::string(3 << 20, 'x') + binary},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path target = dir / "file.bin";
        if (c.before) {
            WriteFile(target, c.before);
        }
        ASSERT_TRUE(WriteWholeFile(target, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(ReadFile(target), c.bytes) << c.what;
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file.bin"}) << c.what;
    }
}

TEST(WriteWholeFileTest, FailureLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    WriteFile(dir / "folder" / "inside", "kept");
    EXPECT_FALSE(WriteWholeFile(dir / "folder", "data", 4));
    EXPECT_EQ(ReadFile(dir / "folder" / "inside"), "kept");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder"});

    EXPECT_FALSE(WriteWholeFile(dir / "missing" / "file", "data", 4));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Whether this system replaces a file that a reader holds open, as platform::RenameReplacing
// says: POSIX systems and NTFS on Windows 10 1809 and later do; Wine and other file systems
// refuse while the file is open.
bool ReplacesOpenFiles(const fs::path& folder) {
    WriteFile(folder / "probe", "old");
    WriteFile(folder / "probe.new", "new");
    bool replaced = false;
    {
        platform::UniqueFile reader(
            platform::FileOpen(folder / "probe", platform::FileAccess::kRead));
        replaced = !platform::RenameReplacing(folder / "probe.new", folder / "probe");
    }
    fs::remove(folder / "probe");
    fs::remove(folder / "probe.new");
    return replaced;
}

// Readers never see a mix of two writers' bytes or a partial file. They read as the program's
// readers do, letting others rename and delete the file meanwhile.
TEST(WriteWholeFileTest, ConcurrentWritersEachReplaceTheWholeFile) {
    TempDir dir;
    const bool replacesOpenFiles = ReplacesOpenFiles(dir.path());
    const fs::path target = dir / "shared";
    const std::string contents[] = {std::string(1 << 20, 'a'), std::string(1 << 16, 'b')};
    WriteFile(target, contents[0]);
    std::vector<std::thread> writers;
    for (const std::string& content : contents) {
        writers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                int error = 0;
                if (!WriteWholeFile(target, content.data(), content.size(), &error)) {
                    // Refused only while a reader holds the file, where the system cannot
                    // replace it then; the file is unchanged (see below).
                    EXPECT_FALSE(replacesOpenFiles) << error;
#ifdef _WIN32
                    EXPECT_EQ(error, 5) << "access denied";
#endif
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        std::optional<std::string> seen = platform::ReadSmallFile(target, 2 << 20);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(*seen == contents[0] || *seen == contents[1]) << seen->size();
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"shared"});
}

}  // namespace
