// launcher-pack publish: a game's resources as content-server files (the resources, the hash
// dictionary, the zipped dictionary and the hash key), and a report of what players will fetch
// compared with what the output folder held before.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>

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

// What a publish changes for players, against the dictionary already in the output folder.
struct Report {
    struct Entry {
        std::string name;
        uint64_t bytes = 0;           // the new file's size (added, changed)
        std::optional<uint64_t> was;  // the size of the file in the output folder before
    };
    std::vector<Entry> added;
    std::vector<Entry> changed;
    std::vector<std::string> removed;
    size_t unchanged = 0;
    bool dictionaryChanged = true;
    uint64_t zipBytes = 0;

    uint64_t ResourceBytes() const {
        uint64_t total = 0;
        for (const auto* list : {&added, &changed}) {
            for (const Entry& entry : *list) {
                total += entry.bytes;
            }
        }
        return total;
    }
    // Players fetch a resource only when the game asks for it: this is the most they fetch.
    uint64_t FetchBytes() const { return ResourceBytes() + (dictionaryChanged ? zipBytes : 0); }
};

std::optional<uint64_t> SizeOf(const fs::path& path) {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    return ec ? std::nullopt : std::optional<uint64_t>(size);
}

void PrintReport(const Report& report, const std::string& hashdictzip) {
    std::printf("added %zu, changed %zu, removed %zu, unchanged %zu\n", report.added.size(),
                report.changed.size(), report.removed.size(), report.unchanged);
    for (const Report::Entry& entry : report.added) {
        std::printf("  added    %s (%llu bytes)\n", Printable(entry.name).c_str(),
                    static_cast<unsigned long long>(entry.bytes));
    }
    for (const Report::Entry& entry : report.changed) {
        std::string was = entry.was ? ", was " + std::to_string(*entry.was) : std::string();
        std::printf("  changed  %s (%llu bytes%s)\n", Printable(entry.name).c_str(),
                    static_cast<unsigned long long>(entry.bytes), was.c_str());
    }
    for (const std::string& name : report.removed) {
        std::printf("  removed  %s\n", Printable(name).c_str());
    }
    std::string zip = report.dictionaryChanged
                          ? ", " + std::to_string(report.zipBytes) + " of " + Printable(hashdictzip)
                          : std::string(" (the dictionary is unchanged)");
    std::printf("players fetch at most %llu bytes: %llu of resources%s\n",
                static_cast<unsigned long long>(report.FetchBytes()),
                static_cast<unsigned long long>(report.ResourceBytes()), zip.c_str());
}

void PrintJsonReport(const Report& report, bool dryRun, const fs::path& content, size_t resources,
                     const std::string& hashkeyName, const std::string& hashkeyText) {
    using Json = nlohmann::ordered_json;
    auto entries = [](const std::vector<Report::Entry>& list) {
        Json array = Json::array();
        for (const Report::Entry& entry : list) {
            Json item = {{"name", entry.name}, {"bytes", entry.bytes}};
            if (entry.was) {
                item["previousBytes"] = *entry.was;
            }
            array.push_back(std::move(item));
        }
        return array;
    };
    Json json = Json::object();
    json["dryRun"] = dryRun;
    json["content"] = GenericUtf8(content);
    json["resources"] = resources;
    json["hashkey"] = {{"name", hashkeyName},
                       {"text", hashkeyText.substr(0, hashkeyText.find_last_not_of("\r\n") + 1)}};
    json["added"] = entries(report.added);
    json["changed"] = entries(report.changed);
    json["removed"] = report.removed;
    json["unchanged"] = report.unchanged;
    json["dictionaryChanged"] = report.dictionaryChanged;
    json["dictionaryZipBytes"] = report.zipBytes;
    json["resourceBytes"] = report.ResourceBytes();
    json["fetchBytes"] = report.FetchBytes();
    // Names from an earlier dictionary may be any bytes: invalid UTF-8 is replaced.
    std::printf("%s\n", json.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

// A scratch path for the zipped dictionary of a dry run, outside the output folder.
fs::path DryRunScratch() {
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    std::random_device random;
    return folder / ("launcher-pack-" + std::to_string(random()) + ".zip");
}

}  // namespace

int RunPublish(const std::vector<std::string>& args) {
    bool help = false;
    auto options = ParseOptions(
        "publish", args, {"-o", "--swf", "--hashkey", "--hashdicttxt", "--hashdictzip", "--suffix"},
        &help, {"--dry-run", "--json"});
    if (!options) {
        return kExitUsage;
    }
    if (help) {
        std::puts(
            "Usage: launcher-pack publish RESOURCES_DIR -o CONTENT_DIR [--swf NAME] "
            "[--hashkey NAME]\n       [--hashdicttxt NAME] [--hashdictzip NAME] [--suffix LIST] "
            "[--dry-run] [--json]");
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
    const bool dryRun = options->IsSet("--dry-run");
    const bool json = options->IsSet("--json");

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
    // What players hold now: the dictionary that the output folder serves.
    const fs::path dictionaryPath = content / PathFromUtf8(hashdicttxt);
    std::optional<std::string> previousDictionary;
    HashDictionary previous;
    if (fs::exists(dictionaryPath, ec)) {
        previousDictionary = ReadWholeFile(dictionaryPath);
        if (!previousDictionary || !previous.LoadDictionaryData(*previousDictionary)) {
            Warn(dictionaryPath.string() +
                 " cannot be read whole: the report counts what it could not read as added");
        }
    }

    Report report;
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
        // A file whose checksum or size differs from what the output folder holds is fetched.
        std::optional<int32_t> was = previous.FindChecksum(name);
        std::optional<uint64_t> wasSize = SizeOf(target);
        Report::Entry entry{name, data->size(), wasSize};
        if (!was) {
            report.added.push_back(entry);
        } else if (*was != checksum || (wasSize && *wasSize != data->size())) {
            report.changed.push_back(entry);
        } else {
            ++report.unchanged;
        }
        if (dryRun) {
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec || !WriteFileAtomically(target, *data)) {
            return Fail(kExitRefused, target.string() + ": cannot be written");
        }
    }
    previous.ForEach([&](std::string_view name, int32_t) {
        if (!files.count(std::string(name))) {
            report.removed.emplace_back(name);
        }
    });
    std::sort(report.removed.begin(), report.removed.end());
    report.dictionaryChanged = previousDictionary != dictionary;

    // A dry run zips the dictionary outside the output folder, only to tell its size.
    fs::path zipPath = content / PathFromUtf8(hashdictzip);
    fs::path zipScratch = zipPath;
    zipScratch += ".tmp";
    if (dryRun) {
        zipScratch = DryRunScratch();
    }
    {
        ZipWriter zip(zipScratch);
        bool zipped = zip.Add(hashdicttxt, dictionary) && zip.Close();
        report.zipBytes = SizeOf(zipScratch).value_or(0);
        if (zipped && !dryRun) {
            fs::rename(zipScratch, zipPath, ec);
        }
        if (!zipped || ec || dryRun) {
            fs::remove(zipScratch, ec);
        }
        if (!zipped && !dryRun) {
            return Fail(kExitRefused, zipPath.string() + ": cannot be written");
        }
    }
    int32_t dictionaryChecksum = checksumOf(hashdicttxt, dictionary);
    const std::string hashkeyText = FormatHashKey(movieChecksum, dictionaryChecksum);
    if (!dryRun && (!WriteFileAtomically(dictionaryPath, dictionary) ||
                    !WriteFileAtomically(content / PathFromUtf8(hashkey), hashkeyText))) {
        return Fail(kExitRefused, content.string() + ": cannot write the dictionary files");
    }
    if (json) {
        PrintJsonReport(report, dryRun, content, files.size(), hashkey, hashkeyText);
        return kExitOk;
    }
    if (dryRun) {
        std::printf("would publish %zu resources to %s (dry run: nothing written)\n", files.size(),
                    content.string().c_str());
    } else {
        std::printf("published %zu resources to %s\n", files.size(), content.string().c_str());
    }
    std::printf("%s: %s", hashkey.c_str(), hashkeyText.c_str());
    PrintReport(report, hashdictzip);
    return kExitOk;
}

}  // namespace launcher::pack
