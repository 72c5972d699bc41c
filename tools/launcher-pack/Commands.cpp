/*
 * Reporting helpers shared by the launcher-pack commands. Fail and Warn print prefixed lines on
 * stderr, with Fail returning the given exit code. ConfigEncodingNote turns the encoding the
 * archive's configuration was read in into a warning text, and gives an empty text for UTF-8.
 */
#include "Commands.h"

#include <cstdio>

#include "config/AssetArchive.h"
#include "config/PackagedLauncher.h"

namespace launcher::pack {

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "launcher-pack: %s\n", message.c_str());
    return code;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "launcher-pack: warning: %s\n", message.c_str());
}

std::string ConfigEncodingNote(const AssetArchive& archive) {
    const std::string& encoding = archive.IniEncoding();
    if (encoding == AssetArchive::kUtf8Encoding) {
        return {};
    }
    // An empty encoding means the texts were not converted but kept as their bytes.
    const std::string read =
        encoding.empty() ? "its texts keep their bytes" : "read as " + encoding;
    return std::string(kConfigEntry) + " is not UTF-8: " + read +
           " (save it as UTF-8 to be sure every launcher reads it the same)";
}

}  // namespace launcher::pack
