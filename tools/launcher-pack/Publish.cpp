// launcher-pack publish: a game's resources as content-server files (the resources, the hash
// dictionary, the zipped dictionary and the hash key).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "Commands.h"
#include "Files.h"
#include "Options.h"
#include "config/LauncherConfig.h"
#include "config/TextConversion.h"
#include "config/ZipWriter.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"
#include "update/HashKey.h"

namespace fs = std::filesystem;

namespace launcher::pack {

namespace {

// The name as it can be printed: control characters written as \xNN.
std::string Printable(const std::string& name) {
    std::string text;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            constexpr char kDigits[] = "0123456789ABCDEF";
            text += "\\x";
            text += kDigits[c >> 4];
            text += kDigits[c & 0xF];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Why the game could not ask for a resource by this name, or nothing when it can. The reason
// reads after the name ("... is longer than 127 bytes").
std::optional<std::string> CheckResourceName(const std::string& name) {
    if (name.size() > kMaxDictionaryName) {
        return "is longer than " + std::to_string(kMaxDictionaryName) + " bytes";
    }
    // A line break would split the dictionary's line; the others cannot travel in a request.
    std::string controls;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            std::string code = Printable(std::string(1, static_cast<char>(c)));
            if (controls.find(code) == std::string::npos) {
                controls += (controls.empty() ? "" : ", ") + code;
            }
        }
    }
    if (!controls.empty()) {
        return "holds control characters (" + controls + ")";
    }
    if (name.find('\\') != std::string::npos) {
        return "holds a backslash";
    }
    return WhyOutsideFolder(name);
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec);
    fs::path b = fs::weakly_canonical(outer, ec);
    auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return mismatch.first == b.end();
}

}  // namespace

int RunPublish(const std::vector<std::string>& args) {
    bool help = false;
    auto options = ParseOptions(
        "publish", args, {"-o", "--swf", "--hashkey", "--hashdicttxt", "--hashdictzip", "--suffix"},
        &help);
    if (!options) {
        return kExitUsage;
    }
    if (help) {
        std::puts(
            "Usage: launcher-pack publish RESOURCES_DIR -o CONTENT_DIR [--swf NAME] "
            "[--hashkey NAME]\n       [--hashdicttxt NAME] [--hashdictzip NAME] [--suffix LIST]");
        return kExitOk;
    }
    if (options->positional.size() != 1 || !options->Has("-o")) {
        return Fail(kExitUsage, "publish: needs RESOURCES_DIR and -o CONTENT_DIR");
    }
    fs::path resources = PathFromUtf8(options->positional[0]);
    fs::path content = PathFromUtf8(options->Get("-o"));
    std::string swf = options->Get("--swf", "GameFrame.swf");
    std::string hashkey = options->Get("--hashkey", "hashkey.txt");
    std::string hashdicttxt = options->Get("--hashdicttxt", "hashdict.txt");
    std::string hashdictzip = options->Get("--hashdictzip", "hashdict.zip");
    SetChecksumSuffixes(TextToWide(options->Get("--suffix", "cbp,swf,zip,txt,dat").c_str(), true));

    std::error_code ec;
    if (!fs::is_directory(resources, ec)) {
        return Fail(kExitRefused, resources.string() + ": not a folder");
    }
    if (IsInside(content, resources)) {
        return Fail(kExitRefused, "CONTENT_DIR must lie outside RESOURCES_DIR");
    }
    for (const std::string& name : {hashkey, hashdicttxt, hashdictzip}) {
        if (std::optional<std::string> bad = CheckResourceName(name); bad || name.empty()) {
            return Fail(kExitRefused,
                        "file name \"" + Printable(name) + "\" " + bad.value_or("is empty"));
        }
    }

    // The game asks for each resource by its path below RESOURCES_DIR, with "/" separators.
    std::map<std::string, fs::path> files;
    for (auto it = fs::recursive_directory_iterator(resources, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        // The name is where the file lies below RESOURCES_DIR, a symbolic link's own name
        // rather than its target's.
        std::string name = GenericUtf8(it->path().lexically_relative(resources));
        if (std::optional<std::string> bad = CheckResourceName(name)) {
            return Fail(kExitRefused, "resource \"" + Printable(name) + "\" refused: it " + *bad);
        }
        if (it->is_symlink(ec) && !IsInside(it->path(), resources)) {
            return Fail(kExitRefused, "resource \"" + Printable(name) +
                                          "\" refused: it is a symbolic link to a file outside " +
                                          resources.string() + " (" +
                                          fs::weakly_canonical(it->path(), ec).string() + ")");
        }
        if (name == hashkey || name == hashdicttxt || name == hashdictzip) {
            return Fail(kExitRefused,
                        "resource \"" + name + "\" has the name of a file publish writes itself");
        }
        files[name] = it->path();
    }
    if (ec) {
        return Fail(kExitRefused, resources.string() + ": " + ec.message());
    }
    if (!files.count(swf)) {
        return Fail(kExitRefused, "the main game movie \"" + swf + "\" is not in " +
                                      resources.string() + " (see --swf)");
    }

    // The type of a resource follows from its name, as the game asks for it. An empty file
    // checks as 0 whatever its type (its CRC-32 and its size).
    auto checksumOf = [](const std::string& name, const std::string& data) {
        return data.empty() ? 0
                            : ComputeChecksum(PathFromUtf8(name), data.data(), data.size(), false);
    };
    std::string dictionary;
    int32_t movieChecksum = 0;
    for (const auto& [name, path] : files) {
        std::optional<std::string> data = ReadWholeFile(path);
        if (!data) {
            return Fail(kExitRefused, path.string() + ": cannot be read");
        }
        int32_t checksum = checksumOf(name, *data);
        AppendDictionaryRecord(dictionary, name, checksum);
        if (name == swf) {
            movieChecksum = checksum;
        }
        fs::path target = content / PathFromUtf8(name);
        fs::create_directories(target.parent_path(), ec);
        if (ec || !WriteFileAtomically(target, *data)) {
            return Fail(kExitRefused, target.string() + ": cannot be written");
        }
    }

    fs::path zipPath = content / PathFromUtf8(hashdictzip);
    fs::path zipScratch = zipPath;
    zipScratch += ".tmp";
    ZipWriter zip(zipScratch);
    bool zipped = zip.Add(hashdicttxt, dictionary) && zip.Close();
    if (zipped) {
        fs::rename(zipScratch, zipPath, ec);
    }
    if (!zipped || ec) {
        fs::remove(zipScratch, ec);
        return Fail(kExitRefused, zipPath.string() + ": cannot be written");
    }
    int32_t dictionaryChecksum = checksumOf(hashdicttxt, dictionary);
    if (!WriteFileAtomically(content / PathFromUtf8(hashdicttxt), dictionary) ||
        !WriteFileAtomically(content / PathFromUtf8(hashkey),
                             FormatHashKey(movieChecksum, dictionaryChecksum))) {
        return Fail(kExitRefused, content.string() + ": cannot write the dictionary files");
    }
    std::printf("published %zu resources to %s\n", files.size(), content.string().c_str());
    std::printf("%s: %s", hashkey.c_str(),
                FormatHashKey(movieChecksum, dictionaryChecksum).c_str());
    return kExitOk;
}

}  // namespace launcher::pack
