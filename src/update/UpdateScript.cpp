#include "update/UpdateScript.h"

#include "platform/SystemText.h"
#include "support/Log.h"
#include "support/Unicode.h"

namespace launcher {
namespace {

std::string DoubledBackslashes(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        doubled += c;
        if (c == '\\') {
            doubled += '\\';
        }
    }
    return doubled;
}

// A single-quoted shell word: the shell takes every character literally, and an embedded
// single quote closes the quotes, adds an escaped quote and opens them again.
std::string ShellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string ShellQuoted(const std::filesystem::path& path) {
    return ShellQuoted(std::string_view(path.string()));
}

std::string SystemText(const std::filesystem::path& path) {
    return platform::WideToLocale(path.wstring());
}

// An argument of the batch file's last line: in double quotes, "%" written twice (cmd expands
// it even there) and the backslashes before the closing quote doubled (the program would read
// them as escaping it).
std::string BatchArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        quoted += c;
        if (c == '%') {
            quoted += '%';
        }
    }
    const size_t kept = argument.find_last_not_of('\\');
    const size_t trailing =
        kept == std::string_view::npos ? argument.size() : argument.size() - (kept + 1);
    quoted.append(trailing, '\\');
    return quoted + "\"";
}

}  // namespace

std::filesystem::path UpdateScriptName(platform::ScriptKind kind) {
    return kind == platform::ScriptKind::kBatch ? "Launcher_update.bat" : "Launcher_update.sh";
}

std::string BuildUpdateBatch(std::string_view resourceDirectory, std::string_view downloadName,
                             std::string_view launcherName, std::string_view launcherPath,
                             const std::vector<std::string>& arguments) {
    const std::string folder = DoubledBackslashes(resourceDirectory);
    const std::string name = DoubledBackslashes(launcherName);
    const std::string path = DoubledBackslashes(launcherPath);
    std::string batch = "@ping 127.0.0.1 -n 1 -w 1000 > nul \r\n";
    batch += "rename  \"" + folder + std::string(downloadName) + "\" \"" + name + "\"\r\n";
    batch += "move  \"" + folder + name + "\" \"" + path + "\"\r\n";
    batch += "\"" + path + "\"";
    for (const std::string& argument : arguments) {
        batch += " " + BatchArgument(argument);
    }
    return batch + "\r\n";
}

std::string BuildUpdateShellScript(const std::filesystem::path& resourceDirectory,
                                   const std::filesystem::path& downloadName,
                                   const std::filesystem::path& launcherPath,
                                   const std::vector<std::string>& arguments) {
    const std::string download = ShellQuoted(resourceDirectory / downloadName);
    const std::string renamed = ShellQuoted(resourceDirectory / launcherPath.filename());
    const std::string launcher = ShellQuoted(launcherPath);
    // The paths reach the inner shell as its arguments, never as part of its text.
    std::string script = "#!/bin/sh\n";
    script += "nice -n 19 /bin/sh -c 'sleep 1\n";
    script += "mv -f -- \"$1\" \"$2\"\n";
    script += "chmod 755 -- \"$2\"\n";
    script += "mv -f -- \"$2\" \"$3\"' sh " + download + " " + renamed + " " + launcher + "\n";
    script += "exec " + launcher;
    for (const std::string& argument : arguments) {
        script += " " + ShellQuoted(std::string_view(argument));
    }
    return script + "\n";
}

std::string BuildUpdateScript(platform::ScriptKind kind,
                              const std::filesystem::path& resourceDirectory,
                              const std::filesystem::path& downloadName,
                              const std::filesystem::path& launcherPath,
                              const std::vector<std::string>& arguments) {
    if (kind == platform::ScriptKind::kShell) {
        return BuildUpdateShellScript(resourceDirectory, downloadName, launcherPath, arguments);
    }
    std::vector<std::string> carried;
    for (const std::string& argument : arguments) {
        if (argument.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string::npos) {
            ostlib::Log(ostlib::LogLevel::kError,
                        "self-update: the new launcher starts without the argument {}: a batch "
                        "file cannot carry it",
                        argument);
            continue;
        }
        carried.push_back(platform::WideToLocale(Utf8ToWide(argument)));
    }
    std::string folder = SystemText(resourceDirectory);
    if (!folder.ends_with('\\')) {
        folder += '\\';
    }
    return BuildUpdateBatch(folder, SystemText(downloadName), SystemText(launcherPath.filename()),
                            SystemText(launcherPath), carried);
}

}  // namespace launcher
