#include "config/PackagedLauncher.h"

namespace launcher {
namespace {

// Passes every message on and remembers whether there was one.
class NoticingPresenter : public MessagePresenter {
public:
    explicit NoticingPresenter(MessagePresenter& target) : target_(target) {}
    void ShowMessage(const std::string& text, const std::string& caption) override {
        shown_ = true;
        target_.ShowMessage(text, caption);
    }
    bool shown() const { return shown_; }

private:
    MessagePresenter& target_;
    bool shown_ = false;
};

}  // namespace

bool LoadSkin(AssetArchive& archive, MessagePresenter& presenter, CSimpleIniA& document,
              LauncherConfig& config, AssetArchive::Bytes* background) {
    if (!archive.LoadIniEntry(kConfigEntry, document)) {
        return false;
    }
    NoticingPresenter noticing(presenter);
    if (!config.LoadConfig(document, noticing)) {
        if (!noticing.shown()) {
            presenter.ShowMessage("\"linkCount\" is " + std::to_string(config.linkCount) +
                                      ": the launcher needs at least one [linkN] section",
                                  kStartupFailedCaption);
        }
        return false;
    }
    std::optional<AssetArchive::Bytes> picture = archive.ReadBitmapEntry(kBackgroundEntry);
    if (!picture) {
        return false;
    }
    if (background != nullptr) {
        *background = std::move(*picture);
    }
    return true;
}

std::optional<std::string> WhyLauncherWouldNotStart(std::span<const unsigned char> launcherFile) {
    CapturedMessages messages;
    AssetArchive archive(messages);
    CSimpleIniA document;
    LauncherConfig config;
    if (archive.OpenAppendedArchive(launcherFile) &&
        LoadSkin(archive, messages, document, config, nullptr)) {
        return std::nullopt;
    }
    return messages.lines().empty() ? "the appended skin cannot be opened"
                                    : messages.lines().back();
}

}  // namespace launcher
