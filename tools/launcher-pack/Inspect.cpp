// launcher-pack inspect: the packaged launcher's configuration as JSON, or why it would not
// start.

#include <cstdio>

#include "Commands.h"
#include "Json.h"
#include "Options.h"
#include "config/PackagedLauncher.h"

namespace launcher::pack {

namespace {

// Writes the configuration as one JSON object: global keys by name, "edgeImage" and "tipmsg"
// as lists, the numbered sections as arrays of objects.
class JsonConfigVisitor : public ConfigVisitor {
public:
    explicit JsonConfigVisitor(JsonWriter& json) : json_(json) {}

    void OnText(std::string_view key, const std::string& value) override {
        json_.Key(key);
        json_.String(value);
    }
    void OnInt(std::string_view key, int value) override {
        json_.Key(key);
        json_.Number(value);
    }
    void OnIntList(std::string_view name, std::span<const int> values) override {
        json_.Key(name);
        json_.BeginArray();
        for (int value : values) {
            json_.Number(value);
        }
        json_.EndArray();
    }
    void OnTextList(std::string_view name, std::span<const std::string> values) override {
        json_.Key(name);
        json_.BeginArray();
        for (const std::string& value : values) {
            json_.String(value);
        }
        json_.EndArray();
    }
    void OnBeginSections(std::string_view name) override {
        json_.Key(name);
        json_.BeginArray();
    }
    void OnBeginEntry() override { json_.BeginObject(); }
    void OnEndEntry() override { json_.EndObject(); }
    void OnEndSections() override { json_.EndArray(); }

private:
    JsonWriter& json_;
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
    if (!archive.OpenAppendedArchive(file)) {
        return Fail(kExitRefused, messages.lines().empty() ? file + ": cannot be opened for reading"
                                                           : messages.lines().back());
    }
    CSimpleIniA document;
    LauncherConfig config;
    if (!LoadSkin(archive, messages, document, config, nullptr)) {
        return Fail(kExitRefused, messages.lines().back());
    }

    JsonWriter json;
    json.BeginObject();
    JsonConfigVisitor visitor(json);
    config.Visit(visitor);
    json.Key("entries");
    json.BeginArray();
    for (const ArchiveEntry& entry : archive.ListEntries()) {
        json.String(entry.name);
    }
    json.EndArray();
    json.EndObject();
    std::printf("%s\n", json.str().c_str());
    return std::fflush(stdout) == 0 ? kExitOk : kExitRefused;
}

}  // namespace launcher::pack
