/*
 * Checks the shortcut that puts the launcher in a desktop folder: DesktopShortcutPath picks the
 * file for a display name, CreateDesktopShortcut writes it, and ResolveShortcutTarget and
 * FindDesktopShortcut read it back. The targets are never created, so each round trip rests on the
 * shortcut's contents alone.
 */
#include "app/DesktopIntegration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "app/AwkwardNames.h"
#include "common/TestFiles.h"
#include "platform/Desktop.h"
#include "support/Unicode.h"

namespace {

namespace fs = std::filesystem;
using launcher::PathFromUtf8;
using launcher::platform::CreateDesktopShortcut;
using launcher::platform::DesktopShortcutPath;
using launcher::platform::FindDesktopShortcut;
using launcher::platform::ResolveShortcutTarget;
using testing_support::kAwkwardFolders;
using testing_support::LineStarting;
using testing_support::ReadFile;
using testing_support::TempDir;

// The file's name follows the name shown, less what file names cannot hold: desktop entries
// carry the name inside as well, shell links (Windows) are shown under their file's name.
TEST(DesktopShortcutTest, NamesTheFileAfterTheDisplayName) {
    TempDir dir;
    const fs::path target = dir / "games" / "launcher";
    // Slashes, and on Windows backslashes, become underscores in the file name; in a desktop
    // entry's Name line a leading blank is written as \s and a backslash is doubled.
    const struct {
        std::string name;
        std::string file;
        std::string nameLine;  // empty: the file holds no name
    } cases[] = {
#ifdef _WIN32
        {"仙境传说", "仙境传说.lnk", ""},
        {"../up/and away", ".._up_and away.lnk", ""},
        {" pad\\ded", " pad_ded.lnk", ""},
#else
        {"仙境传说", "仙境传说.desktop", "Name=仙境传说"},
        {"../up/and away", ".._up_and away.desktop", "Name=../up/and away"},
        {" pad\\ded", " pad\\ded.desktop", "Name=\\spad\\\\ded"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / PathFromUtf8(c.file);
        EXPECT_EQ(DesktopShortcutPath(dir.path(), c.name), file);
        ASSERT_TRUE(CreateDesktopShortcut(target, dir.path(), c.name));
        EXPECT_EQ(ResolveShortcutTarget(file), target);
        if (!c.nameLine.empty()) {
            EXPECT_EQ(LineStarting(ReadFile(file), "Name="), c.nameLine);
        }
    }
    // Three cases make three files, so nothing else, such as a temporary file, is left in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(DesktopShortcutTest, ReadsBackTheTargetOfAwkwardPaths) {
    TempDir dir;
    // Every folder's shortcut goes to this one file, and each creation replaces the last.
    const fs::path shortcut = DesktopShortcutPath(dir.path(), "L");
    for (const char* folder : kAwkwardFolders) {
        SCOPED_TRACE(folder);
        const fs::path target = dir.path() / PathFromUtf8(folder) / "launcher";
        ASSERT_TRUE(CreateDesktopShortcut(target, dir.path(), "L"));
        EXPECT_EQ(ResolveShortcutTarget(shortcut), target);
        EXPECT_TRUE(FindDesktopShortcut(target, dir.path()));
        // A target that differs only by a trailing character must not match, so the comparison is
        // exact.
        EXPECT_FALSE(
            FindDesktopShortcut(dir.path() / PathFromUtf8(folder) / "launcher2", dir.path()));
    }
}

}  // namespace
