// launcher-pack inspect: the packaged launcher's configuration as JSON, or why it would not
// start.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Options.h"
#include "Skin.h"
#include "config/PackagedLauncher.h"
#include "support/Unicode.h"

namespace launcher::pack {

namespace {

// Keeps its keys in the order they were set.
using Json = nlohmann::ordered_json;

// Builds the configuration as one JSON object, keys in the order the configuration visits
// them: global keys by name, "edgeImage" and "tipmsg" as lists, the numbered sections as arrays
// of objects.
class JsonConfigVisitor : public ConfigVisitor {
public:
    explicit JsonConfigVisitor(Json& root) : root_(root) {}

    void OnText(std::string_view key, const std::string& value) override {
        Target()[std::string(key)] = value;
    }
    void OnInt(std::string_view key, int value) override { Target()[std::string(key)] = value; }
    void OnIntList(std::string_view name, std::span<const int> values) override {
        Target()[std::string(name)] = std::vector<int>(values.begin(), values.end());
    }
    void OnTextList(std::string_view name, std::span<const std::string> values) override {
        Target()[std::string(name)] = std::vector<std::string>(values.begin(), values.end());
    }
    void OnBeginSections(std::string_view name) override {
        sectionsName_ = name;
        sections_ = Json::array();
    }
    void OnBeginEntry() override {
        entry_ = Json::object();
        inEntry_ = true;
    }
    void OnEndEntry() override {
        sections_.push_back(std::move(entry_));
        inEntry_ = false;
    }
    void OnEndSections() override { root_[sectionsName_] = std::move(sections_); }

private:
    Json& Target() { return inEntry_ ? entry_ : root_; }

    Json& root_;
    std::string sectionsName_;
    Json sections_;
    Json entry_;
    bool inEntry_ = false;
};

}  // namespace

int RunInspect(const std::vector<std::string>& args) {
    bool help = false;
    auto options = ParseOptions("inspect", args, {}, &help);
    if (!options) {
        return kExitUsage;
    }
    if (help) {
        std::puts("Usage: launcher-pack inspect PACKAGED");
        return kExitOk;
    }
    if (options->positional.size() != 1) {
        return Fail(kExitUsage, "inspect: give exactly one packaged launcher file");
    }
    const std::string& file = options->positional[0];

    CapturedMessages messages;
    AssetArchive archive(messages);
    if (!archive.OpenAppendedArchive(PathFromUtf8(file))) {
        return Fail(kExitRefused, messages.lines().empty() ? file + ": cannot be opened for reading"
                                                           : messages.lines().back());
    }
    CSimpleIniA document;
    LauncherConfig config;
    if (!LoadSkin(archive, messages, document, config, nullptr)) {
        return Fail(kExitRefused, messages.lines().back());
    }
    if (std::optional<std::string> unusable = WhyConfigurationUnusable(document, config)) {
        return Fail(kExitRefused, *unusable);
    }
    if (std::optional<std::string> broken = FindBrokenMovie(archive, config)) {
        return Fail(kExitRefused, *broken);
    }

    Json json = Json::object();
    JsonConfigVisitor visitor(json);
    config.Visit(visitor);
    Json entries = Json::array();
    for (const ArchiveEntry& entry : archive.ListEntries()) {
        entries.push_back(entry.name);
    }
    json["entries"] = std::move(entries);
    // The encoding the configuration was read in (the texts above are its UTF-8 reading); null
    // for a text that is not UTF-8 and kept its bytes.
    json["configEncoding"] =
        archive.IniEncoding().empty() ? Json(nullptr) : Json(archive.IniEncoding());
    if (const std::string note = ConfigEncodingNote(archive); !note.empty()) {
        Warn(note);
    }
    // Texts hold whatever bytes the skin had: a byte that is no UTF-8 becomes U+FFFD, so the
    // output is valid JSON.
    std::printf("%s\n", json.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    return std::fflush(stdout) == 0 ? kExitOk : kExitRefused;
}

}  // namespace launcher::pack
