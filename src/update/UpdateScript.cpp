#include "update/UpdateScript.h"

#include "platform/SystemText.h"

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
std::string ShellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string SystemText(const std::filesystem::path& path) {
    return platform::WideToLocale(path.wstring());
}

}  // namespace

std::filesystem::path UpdateScriptName(platform::ScriptKind kind) {
    return kind == platform::ScriptKind::kBatch ? "Launcher_update.bat" : "Launcher_update.sh";
}

std::string BuildUpdateBatch(std::string_view resourceDirectory, std::string_view downloadName,
                             std::string_view launcherName, std::string_view launcherPath) {
    const std::string folder = DoubledBackslashes(resourceDirectory);
    const std::string name = DoubledBackslashes(launcherName);
    const std::string path = DoubledBackslashes(launcherPath);
    std::string batch = "@ping 127.0.0.1 -n 1 -w 1000 > nul \r\n";
    batch += "rename  \"" + folder + std::string(downloadName) + "\" \"" + name + "\"\r\n";
    batch += "move  \"" + folder + name + "\" \"" + path + "\"\r\n";
    batch += "\"" + path + "\"\r\n";
    return batch;
}

std::string BuildUpdateShellScript(const std::filesystem::path& resourceDirectory,
                                   const std::filesystem::path& downloadName,
                                   const std::filesystem::path& launcherPath) {
    const std::string download = ShellQuoted(resourceDirectory / downloadName);
    const std::string renamed = ShellQuoted(resourceDirectory / launcherPath.filename());
    const std::string launcher = ShellQuoted(launcherPath);
    // The paths reach the inner shell as its arguments, never as part of its text.
    std::string script = "#!/bin/sh\n";
    script += "nice -n 19 /bin/sh -c 'sleep 1\n";
    script += "mv -f -- \"$1\" \"$2\"\n";
    script += "chmod 755 -- \"$2\"\n";
    script += "mv -f -- \"$2\" \"$3\"' sh " + download + " " + renamed + " " + launcher + "\n";
    script += "exec " + launcher + "\n";
    return script;
}

std::string BuildUpdateScript(platform::ScriptKind kind,
                              const std::filesystem::path& resourceDirectory,
                              const std::filesystem::path& downloadName,
                              const std::filesystem::path& launcherPath) {
    if (kind == platform::ScriptKind::kShell) {
        return BuildUpdateShellScript(resourceDirectory, downloadName, launcherPath);
    }
    std::string folder = SystemText(resourceDirectory);
    if (!folder.ends_with('\\')) {
        folder += '\\';
    }
    return BuildUpdateBatch(folder, SystemText(downloadName), SystemText(launcherPath.filename()),
                            SystemText(launcherPath));
}

}  // namespace launcher
