#include "platform/Desktop.h"
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

// Desktop launcher files follow freedesktop.org's Desktop Entry rules; the desktop
// folder comes from the XDG user directories file.
namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShortcutExtension = ".desktop";
constexpr std::string_view kEntryGroup = "[Desktop Entry]";
constexpr size_t kMaxShortcutFileBytes = 1 << 20;
constexpr int kMaxShortcutsExamined = 1001;

fs::path HomeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? fs::path(home) : fs::path();
}

fs::path WithoutTrailingSeparator(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

std::string_view TrimLeft(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The folder of an XDG_DESKTOP_DIR="..." line: "$HOME", "$HOME/..." or an absolute path in
// double quotes, a backslash taking the next character literally. Nothing for other lines.
std::optional<fs::path> DesktopDirFromLine(std::string_view line, const fs::path& home) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
    line = TrimLeft(line);
    if (!line.starts_with(kKey)) {
        return std::nullopt;
    }
    line = TrimLeft(line.substr(kKey.size()));
    if (!line.starts_with('=')) {
        return std::nullopt;
    }
    line = TrimLeft(line.substr(1));
    if (!line.starts_with('"')) {
        return std::nullopt;
    }
    std::string value;
    size_t at = 1;
    for (; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
            ++at;
        }
        value += line[at];
    }
    if (at == line.size()) {
        return std::nullopt;
    }
    constexpr std::string_view kHome = "$HOME";
    std::string_view text = value;
    if (text.starts_with(kHome)) {
        std::string_view rest = text.substr(kHome.size());
        if (home.empty() || (!rest.empty() && rest[0] != '/')) {
            return std::nullopt;
        }
        return fs::path(home.string() + std::string(rest));
    }
    if (text.starts_with('/')) {
        return fs::path(value);
    }
    return std::nullopt;
}

// The user's configuration folder: XDG_CONFIG_HOME when it is absolute, else ~/.config. Empty
// when neither is known.
fs::path ConfigHome(const fs::path& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return fs::path(configHome);
    }
    return home.empty() ? fs::path() : home / ".config";
}

fs::path UserDirsFile(const fs::path& home) {
    const fs::path configHome = ConfigHome(home);
    return configHome.empty() ? fs::path() : configHome / "user-dirs.dirs";
}

// A string value as the file holds it: \s, \n, \t, \r and \\ stand for a space, the three
// control characters and a backslash.
std::string UnescapeValue(std::string_view value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                text += ' ';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            default:
                text += value[i];
                break;
        }
    }
    return text;
}

std::string EscapeValue(std::string_view text) {
    std::string value;
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            case ' ':
                value += i == 0 ? "\\s" : " ";
                break;
            default:
                value += text[i];
                break;
        }
    }
    return value;
}

// A command-line word of an Exec value: always in double quotes, with the four characters
// that keep a meaning inside them escaped, and a literal percent sign doubled.
std::string QuoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// The Exec value (before the file's string escapes) that starts program with the arguments.
std::string ExecCommand(const fs::path& program,
                        std::initializer_list<std::string_view> arguments) {
    std::string command = QuoteExecArgument(program.string());
    for (std::string_view argument : arguments) {
        command += ' ' + QuoteExecArgument(argument);
    }
    return command;
}

// A launcher file's text: the entry group with its type, display name and command.
std::string EntryText(std::string_view displayName, const std::string& command) {
    std::string text = std::string(kEntryGroup) + "\nType=Application\n";
    text += "Name=" + EscapeValue(displayName) + "\n";
    text += "Exec=" + EscapeValue(command) + "\n";
    return text;
}

// Writes text to the file at path with the given permissions, replacing what was there.
bool WriteEntryFile(const fs::path& path, const std::string& text, mode_t mode) {
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (file < 0) {
        return false;
    }
    bool written = ::fchmod(file, mode) == 0;
    for (size_t done = 0; written && done < text.size();) {
        ssize_t count = ::write(file, text.data() + done, text.size() - done);
        written = count > 0;
        done += written ? static_cast<size_t>(count) : 0;
    }
    return ::close(file) == 0 && written;
}

// Creates the folder and its missing parents, each readable by the user alone as the XDG base
// directory rules ask for folders they create. True when the folder is there afterwards.
bool CreateFolders(const fs::path& folder) {
    fs::path path;
    std::error_code error;
    for (const fs::path& part : folder) {
        path /= part;
        if (!fs::is_directory(path, error) && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return fs::is_directory(folder, error);
}

fs::path AutostartFolder() {
    const fs::path configHome = ConfigHome(HomeFolder());
    return configHome.empty() ? fs::path() : configHome / "autostart";
}

// The first word of an (unescaped) Exec value, unquoted.
std::string FirstExecArgument(std::string_view command) {
    std::string expanded;
    for (size_t i = 0; i < command.size(); ++i) {
        expanded += command[i];
        if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == '%') {
            ++i;
        }
    }
    std::string_view text = TrimLeft(expanded);
    std::string word;
    if (text.starts_with('"')) {
        for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size() &&
                std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) {
                ++i;
            }
            word += text[i];
        }
        return word;
    }
    for (size_t i = 0; i < text.size() && text[i] != ' ' && text[i] != '\t'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        word += text[i];
    }
    return word;
}

// The value of the Exec key in the [Desktop Entry] group, as the file holds it.
std::optional<std::string_view> ExecValue(std::string_view file) {
    bool inEntryGroup = false;
    while (!file.empty()) {
        size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with('[')) {
            inEntryGroup = line == kEntryGroup;
            continue;
        }
        if (!inEntryGroup || !line.starts_with("Exec")) {
            continue;
        }
        std::string_view rest = TrimLeft(line.substr(4));
        if (rest.starts_with('=')) {
            return TrimLeft(rest.substr(1));
        }
    }
    return std::nullopt;
}

}  // namespace

fs::path DesktopFolder() {
    const fs::path home = HomeFolder();
    fs::path desktop = home.empty() ? fs::path() : home / "Desktop";
    if (std::optional<std::string> dirs =
            ReadSmallFile(UserDirsFile(home), kMaxShortcutFileBytes)) {
        std::istringstream lines(*dirs);
        for (std::string line; std::getline(lines, line);) {
            if (std::optional<fs::path> folder = DesktopDirFromLine(line, home)) {
                desktop = *folder;
            }
        }
    }
    if (!home.empty() && WithoutTrailingSeparator(desktop) == WithoutTrailingSeparator(home)) {
        return {};
    }
    return desktop;
}

fs::path ResolveShortcutTarget(const fs::path& shortcutFile) {
    std::optional<std::string> file = ReadSmallFile(shortcutFile, kMaxShortcutFileBytes);
    if (!file) {
        return {};
    }
    std::optional<std::string_view> exec = ExecValue(*file);
    return exec ? fs::path(FirstExecArgument(UnescapeValue(*exec))) : fs::path();
}

bool FindDesktopShortcut(const fs::path& executable, const fs::path& folder) {
    if (executable.empty() || folder.empty()) {
        return false;
    }
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    int examined = 0;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        if (path.extension() != kShortcutExtension) {
            continue;
        }
        if (ResolveShortcutTarget(path) == executable) {
            return true;
        }
        if (++examined == kMaxShortcutsExamined) {
            break;
        }
    }
    return false;
}

fs::path DesktopShortcutPath(const fs::path& folder, std::string_view displayName) {
    std::string name(displayName);
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return folder / (name + std::string(kShortcutExtension));
}

bool CreateDesktopShortcut(const fs::path& target, const fs::path& folder,
                           std::string_view displayName) {
    // Desktops start launcher files on the desktop only when they are executable.
    return WriteEntryFile(DesktopShortcutPath(folder, displayName),
                          EntryText(displayName, ExecCommand(target, {})), 0755);
}

fs::path FolderInsteadOfDesktop(const fs::path& desktopFolder) {
    return desktopFolder.empty() ? fs::path()
                                 : WithoutTrailingSeparator(desktopFolder).parent_path();
}

fs::path AutostartEntryPath(std::string_view name) {
    const fs::path folder = AutostartFolder();
    return folder.empty() ? fs::path() : DesktopShortcutPath(folder, name);
}

bool WriteAutostartEntry(std::string_view name, const fs::path& executable,
                         std::string_view argument, std::string_view displayName) {
    const fs::path path = AutostartEntryPath(name);
    return !path.empty() && CreateFolders(path.parent_path()) &&
           WriteEntryFile(path,
                          EntryText(displayName.empty() ? name : displayName,
                                    ExecCommand(executable, {argument})),
                          0644);
}

bool RemoveAutostartEntry(std::string_view name) {
    const fs::path path = AutostartEntryPath(name);
    std::error_code error;
    return !path.empty() && (fs::remove(path, error) || !error);
}

BrowserEmulationResult WriteBrowserEmulation(const fs::path&) {
    return BrowserEmulationResult::kNothingToDo;
}

}  // namespace launcher::platform
