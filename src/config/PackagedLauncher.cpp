/*
 * Reads a packaged launcher's skin out of its archive and judges whether a launcher file would
 * start or serve. LoadSkin loads the configuration entry, then the configuration through a
 * presenter that notices messages, then the background bitmap, stopping at the first failure.
 * JudgeLauncher runs the same steps over a fresh archive that records messages instead of showing
 * them, so the last recorded message becomes the answer.
 */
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
    // LoadConfig fails silently when "linkCount" is below 1, so the noticing wrapper records
    // whether any message went out. A message is added here only when none did, so a failed start
    // always says why.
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
    // A null background lets a caller that only judges the skin skip keeping the picture. The
    // bitmap is still read, so a missing or unreadable one still fails.
    if (background != nullptr) {
        *background = std::move(*picture);
    }
    return true;
}

std::optional<std::string> WhyConfigurationUnusable(const CSimpleIniA& document,
                                                    const LauncherConfig& config) {
    constexpr int kLargestPort = 65535;
    if (config.connectPort < 1 || config.connectPort > kLargestPort) {
        // The value is quoted as written rather than as parsed, because "abc" reads as 0 and the
        // operator should see what they typed.
        const char* written = document.GetValue("global", "connectPort", nullptr);
        return std::string("\"connectPort\" is ") +
               (written == nullptr ? "missing" : "\"" + std::string(written) + "\"") +
               ": the launcher serves the game on this port and needs one from 1 to 65535";
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> JudgeLauncher(std::span<const unsigned char> launcherFile,
                                         bool judgeSettings) {
    CapturedMessages messages;
    AssetArchive archive(messages);
    CSimpleIniA document;
    LauncherConfig config;
    if (archive.OpenAppendedArchive(launcherFile) &&
        LoadSkin(archive, messages, document, config, nullptr)) {
        return judgeSettings ? WhyConfigurationUnusable(document, config) : std::nullopt;
    }
    // The last message is the one start-up would have ended on. An archive that fails without
    // recording any message gets a fixed reason instead.
    return messages.lines().empty() ? "the appended skin cannot be opened"
                                    : messages.lines().back();
}

}  // namespace

std::optional<std::string> WhyLauncherWouldNotStart(std::span<const unsigned char> launcherFile) {
    return JudgeLauncher(launcherFile, false);
}

std::optional<std::string> WhyLauncherWouldNotServe(std::span<const unsigned char> launcherFile) {
    return JudgeLauncher(launcherFile, true);
}

}  // namespace launcher
