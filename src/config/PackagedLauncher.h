#pragma once

#include <SimpleIni.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/AssetArchive.h"
#include "config/LauncherConfig.h"
#include "config/MessagePresenter.h"

// A packaged launcher's skin read the way start-up reads it, shared by the launcher's own
// start-up, the operator's tool and the self-update's check of a downloaded launcher.
namespace launcher {

inline constexpr const char* kConfigEntry = "config/cg.txt";
inline constexpr const char* kBackgroundEntry = "config/main1.png";

// Keeps the messages that would have been shown, in order, as "caption: text".
class CapturedMessages : public MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override {
        lines_.push_back(caption + ": " + text);
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// Reads the configuration entry into document and config, then the launcher window's
// background into *background (when not null), out of an open archive. Every failure is shown
// through the presenter, also the one that LoadConfig leaves silent ("linkCount" below 1,
// captioned kStartupFailedCaption), so that a launcher never stops without saying why.
bool LoadSkin(AssetArchive& archive, MessagePresenter& presenter, CSimpleIniA& document,
              LauncherConfig& config, AssetArchive::Bytes* background);

// Why a loaded configuration could not serve a game although start-up accepts it: a
// "connectPort" outside 1 to 65535 ("abc", missing, 70000) would have the launcher download
// everything and then stop with "Bind port fail". Names the key and the value as written.
std::optional<std::string> WhyConfigurationUnusable(const CSimpleIniA& document,
                                                    const LauncherConfig& config);

// Why the launcher file in memory would not start, as the last message its start-up would
// show ("caption: text"); nothing when its appended skin opens and its configuration and
// background load. The executable part is not judged beyond finding where it ends.
std::optional<std::string> WhyLauncherWouldNotStart(std::span<const unsigned char> launcherFile);

// The same, or why its configuration is unusable: what an operator's tool refuses to sign.
std::optional<std::string> WhyLauncherWouldNotServe(std::span<const unsigned char> launcherFile);

}  // namespace launcher
