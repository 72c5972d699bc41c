/*
 * Start-up decisions that depend only on their inputs: the game address or autorun mode from the
 * configuration and the command line, the folder that receives the resources, and the removal of
 * leftover files. ResourceBaseFolder is the only function here that asks the platform layer, and
 * only when the launcher runs from the desktop folder.
 */
#include "app/Startup.h"

#include <system_error>

#include "platform/Desktop.h"

namespace launcher {

namespace fs = std::filesystem;

StartupChoice ChooseStartup(std::string_view firstUrl, const std::vector<std::string>& arguments) {
    StartupChoice choice;
    if (firstUrl.size() >= 2) {
        choice.gameAddress = firstUrl;
    } else if (firstUrl.size() == 1) {
        // Index 0 is the program. For a firstUrl of "x" and arguments {"prog", "/s", "game"}, the
        // switch is skipped and "game" is chosen.
        for (size_t i = 1; i < arguments.size(); ++i) {
            const std::string& argument = arguments[i];
            if (!argument.empty() && argument[0] != '/' && argument[0] != '-') {
                choice.gameAddress = argument;
                break;
            }
        }
    } else {
        choice.autorun = arguments.size() >= 2 && arguments[1] == "/autorun";
    }
    return choice;
}

namespace {

// The path normalised, without a final separator (the root keeps its own).
fs::path Normalised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "a/b/" normalises to a path with an empty filename, so its parent "a/b" is used. A root such
    // as "/" equals its root_path and is kept.
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

}  // namespace

bool IsSameFolder(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // equivalent reports false and sets error when either path does not exist; the textual
    // comparison then decides.
    return fs::equivalent(a, b, error) || Normalised(a) == Normalised(b);
}

fs::path ResourceBaseFolder(const fs::path& executableFolder, const fs::path& desktopFolder) {
    if (!desktopFolder.empty() && IsSameFolder(executableFolder, desktopFolder)) {
        return platform::FolderInsteadOfDesktop(desktopFolder);
    }
    return executableFolder;
}

void DeleteLeftovers(const fs::path& folder, const std::vector<fs::path>& names) {
    if (folder.empty()) {
        return;  // an unknown folder, not the current one
    }
    for (const fs::path& name : names) {
        const fs::path path = folder / name;
        std::error_code error;
        // symlink_status keeps a link to a folder from counting as a folder, so the link itself is
        // removed. A missing path is no directory, and its remove fails silently.
        if (!fs::is_directory(fs::symlink_status(path, error))) {
            fs::remove(path, error);
        }
    }
}

}  // namespace launcher
