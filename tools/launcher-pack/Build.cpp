// launcher-pack build: a launcher program with a skin appended.

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "Commands.h"
#include "Files.h"
#include "Options.h"
#include "Skin.h"
#include "config/ExecutableImage.h"
#include "config/PackagedLauncher.h"
#include "config/ZipReader.h"
#include "config/ZipWriter.h"
#include "support/Unicode.h"

namespace fs = std::filesystem;

namespace launcher::pack {

namespace {

// Every skin entry ends up under this prefix, whether it came from a folder or a ZIP, so the
// player/ entries added later never collide with skin entries.
constexpr const char* kEntryPrefix = "config/";

using SkinEntries = std::map<std::string, std::string>;

// A skin folder holds cg.txt, or holds a config/ folder that does.
std::optional<SkinEntries> ReadSkinFolder(const fs::path& folder, std::string* error) {
    fs::path base = folder;
    std::error_code ec;
    // A folder with cg.txt at its top is used as it is; config/ becomes the base only when that
    // file is absent there and config/cg.txt exists. With neither, the folder itself is packed.
    if (!fs::exists(base / "cg.txt", ec) && fs::exists(base / "config" / "cg.txt", ec)) {
        base /= "config";
    }
    SkinEntries entries;
    // The walk stops at the first error; ec is checked after the loop to tell an error from the
    // normal end.
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        std::optional<std::string> bytes = ReadWholeFile(it->path());
        if (!bytes) {
            *error = it->path().string() + ": cannot be read";
            return std::nullopt;
        }
        // The key is the prefix plus the path below base with '/' separators: base/img/bg.png
        // becomes config/img/bg.png. The map sorts its keys, so the archive lists entries by name.
        entries[kEntryPrefix + GenericUtf8(fs::relative(it->path(), base, ec))] = std::move(*bytes);
    }
    if (ec) {
        *error = folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    return entries;
}

// A skin ZIP holds the skin's files either at its root or under config/.
// The movie player's files for the Windows launcher: every script and WebAssembly file of the
// folder (the player's web build as npm installs it), as "player/NAME".
bool AddPlayerFiles(const fs::path& folder, SkinEntries& entries, std::string* error) {
    std::error_code ec;
    int added = 0;
    // Only the folder's top level is scanned, and the extension match is case-sensitive, so
    // core.JS is skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file(ec) || (extension != ".js" && extension != ".wasm")) {
            continue;
        }
        std::optional<std::string> bytes = ReadWholeFile(entry.path());
        if (!bytes) {
            *error = PathToUtf8(entry.path()) + ": cannot be read";
            return false;
        }
        // Only the file name is kept: DIR/core.wasm becomes player/core.wasm.
        entries["player/" + PathToUtf8(entry.path().filename())] = std::move(*bytes);
        ++added;
    }
    // A folder with no .js or .wasm file is refused, as is one that cannot be listed.
    if (ec || added == 0) {
        *error = PathToUtf8(folder) + ": no player files (.js, .wasm) in it";
        return false;
    }
    return true;
}

std::optional<SkinEntries> ReadSkinZip(const fs::path& file, std::string* error) {
    std::optional<std::string> bytes = ReadWholeFile(file);
    ZipReader zip;
    if (!bytes ||
        !zip.Open({reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()})) {
        *error = file.string() + ": not a readable ZIP archive";
        return std::nullopt;
    }
    SkinEntries entries;
    for (const ArchiveEntry& entry : zip.ListEntries()) {
        if (entry.name.empty() || entry.name.back() == '/') {
            continue;  // a folder
        }
        std::optional<ZipReader::Bytes> content = zip.ReadEntry(entry.name);
        if (!content) {
            *error = file.string() + ": entry " + entry.name + " cannot be unpacked";
            return std::nullopt;
        }
        // Names already under config/ are kept and others gain the prefix: cg.txt becomes
        // config/cg.txt. A ZIP holding both cg.txt and config/cg.txt keeps whichever is listed
        // later.
        std::string name =
            entry.name.starts_with(kEntryPrefix) ? entry.name : kEntryPrefix + entry.name;
        entries[name] = std::string(content->begin(), content->end());
    }
    return entries;
}

// Writes the entries to a ZIP at scratch, reads it back as bytes and removes scratch whether or
// not this worked; returns nothing when any step failed.
std::optional<std::string> MakeSkinArchive(const SkinEntries& entries, const fs::path& scratch) {
    ZipWriter writer(scratch);
    bool ok = writer.IsOpen();
    for (const auto& [name, content] : entries) {
        // After the first failed Add, no further entries are written.
        ok = ok && writer.Add(name, content);
    }
    // Close comes before ok so it runs even after a failure; with ok first, the && would skip it.
    ok = writer.Close() && ok;
    std::optional<std::string> bytes = ok ? ReadWholeFile(scratch) : std::nullopt;
    std::error_code ignored;
    fs::remove(scratch, ignored);
    return bytes;
}

// Checks the packaged bytes exactly as the launcher will read them; the reason when refused.
// What the operator should hear about an accepted skin goes to warnings.
std::optional<std::string> CheckPackaged(const std::string& packaged,
                                         std::vector<std::string>& warnings) {
    // The checks run in this order, and each refusal is the last message the loader recorded or
    // the check's own text; nothing means the launcher would accept these bytes.
    CapturedMessages messages;
    AssetArchive archive(messages);
    std::span<const unsigned char> bytes{reinterpret_cast<const unsigned char*>(packaged.data()),
                                         packaged.size()};
    if (!archive.OpenAppendedArchive(bytes)) {
        return messages.lines().empty() ? "the archive cannot be opened" : messages.lines().back();
    }
    CSimpleIniA document;
    LauncherConfig config;
    if (!LoadSkin(archive, messages, document, config, nullptr)) {
        return messages.lines().back();
    }
    if (std::optional<std::string> unusable = WhyConfigurationUnusable(document, config)) {
        return unusable;
    }
    // A configuration that is not UTF-8 only warns; it does not refuse the skin.
    if (std::string note = ConfigEncodingNote(archive); !note.empty()) {
        warnings.push_back(std::move(note));
    }
    std::vector<std::string> missing = FindMissingPictures(archive, config);
    if (!missing.empty()) {
        // Every missing picture is listed, each on its own indented line.
        std::string text = "pictures missing from the skin:";
        for (const std::string& name : missing) {
            text += "\n  " + name;
        }
        return text;
    }
    return FindBrokenMovie(archive, config);
}

}  // namespace

int RunBuild(const std::vector<std::string>& args) {
    bool help = false;
    auto options = ParseOptions("build", args, {"--launcher", "--skin", "-o", "--player"}, &help);
    if (!options) {
        return kExitUsage;
    }
    if (help) {
        std::puts(
            "Usage: launcher-pack build --launcher BIN --skin DIR_OR_ZIP -o OUT [--player DIR]\n"
            "\n"
            "--player DIR adds the movie player's files (the .js and .wasm files of DIR, the\n"
            "player's web build) to the skin as player/NAME: the Windows launcher plays its\n"
            "movies with them.");
        return kExitOk;
    }
    // All three options are required, and no positional argument is allowed.
    if (!options->Has("--launcher") || !options->Has("--skin") || !options->Has("-o") ||
        !options->positional.empty()) {
        return Fail(kExitUsage, "build: needs --launcher BIN, --skin DIR_OR_ZIP and -o OUT");
    }
    fs::path launcherPath = PathFromUtf8(options->Get("--launcher"));
    fs::path skinPath = PathFromUtf8(options->Get("--skin"));
    fs::path outPath = PathFromUtf8(options->Get("-o"));

    std::optional<std::string> program = ReadWholeFile(launcherPath);
    if (!program) {
        return Fail(kExitRefused, launcherPath.string() + ": cannot be read");
    }
    std::optional<uint64_t> imageEnd = FindExecutableImageEnd(
        {reinterpret_cast<const unsigned char*>(program->data()), program->size()});
    if (!imageEnd) {
        return Fail(kExitRefused,
                    launcherPath.string() + ": not a launcher program (neither ELF nor PE)");
    }
    // Cutting at the end of the ELF or PE image drops any archive from an earlier build, so
    // packing an already packaged launcher replaces its skin instead of adding a second one.
    program->resize(*imageEnd);  // whatever was appended before is replaced

    std::string error;
    std::error_code ec;
    // Anything that is not a directory, a missing path included, is read as a ZIP and refused when
    // it cannot be read as one.
    std::optional<SkinEntries> entries = fs::is_directory(skinPath, ec)
                                             ? ReadSkinFolder(skinPath, &error)
                                             : ReadSkinZip(skinPath, &error);
    if (!entries) {
        return Fail(kExitRefused, error);
    }
    if (options->Has("--player") &&
        !AddPlayerFiles(PathFromUtf8(options->Get("--player")), *entries, &error)) {
        return Fail(kExitRefused, error);
    }
    // The scratch ZIP sits beside the output: out/launcher gives out/launcher.zip.tmp, distinct
    // from the out/launcher.tmp that WriteFileAtomically uses.
    fs::path scratch = outPath;
    scratch += ".zip.tmp";
    std::optional<std::string> archive = MakeSkinArchive(*entries, scratch);
    if (!archive) {
        return Fail(kExitRefused, scratch.string() + ": cannot write the skin archive");
    }
    // The packaged launcher is the bare program image followed directly by the skin ZIP.
    std::string packaged = std::move(*program) + *archive;
    std::vector<std::string> warnings;
    // The check runs before writing, so a refused skin never replaces the output file; warnings
    // are shown only for an accepted skin.
    if (std::optional<std::string> refused = CheckPackaged(packaged, warnings)) {
        return Fail(kExitRefused, "skin refused: " + *refused);
    }
    for (const std::string& warning : warnings) {
        Warn(warning);
    }
    // Mode 0755 keeps the packaged launcher executable.
    if (!WriteFileAtomically(outPath, packaged, 0755)) {
        return Fail(kExitRefused, outPath.string() + ": cannot be written");
    }
    return kExitOk;
}

}  // namespace launcher::pack
