/*
 * File helpers for launcher-pack. GenericUtf8 names a path in UTF-8 with '/' separators,
 * ReadWholeFile loads a file in binary, and WriteFileAtomically fills a sibling .tmp file, sets
 * its mode and renames it over the target.
 */
#include "Files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/Unicode.h"

namespace fs = std::filesystem;

namespace launcher::pack {

std::string GenericUtf8(const fs::path& path) {
    std::string text = PathToUtf8(path);
#ifdef _WIN32
    // Only on Windows are backslashes turned into '/'; elsewhere the UTF-8 text is returned
    // unchanged.
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return text;
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // Only a hard read error counts, so an empty file gives an empty text rather than nothing.
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(content).str();
}

bool WriteFileAtomically(const fs::path& path, std::string_view data, unsigned mode) {
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Closing before the check makes a failed final flush count as a write error.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    // The mode is set before the rename, so the file appears at its path already with its final
    // bits, e.g. 0755; on any failure the .tmp file is removed and the target is left as it was.
    fs::permissions(temporary, static_cast<fs::perms>(mode), fs::perm_options::replace, ec);
    if (!ec) {
        fs::rename(temporary, path, ec);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace launcher::pack
