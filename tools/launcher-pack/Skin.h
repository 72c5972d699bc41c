#pragma once

#include <SimpleIni.h>

#include <string>
#include <vector>

#include "config/AssetArchive.h"
#include "config/LauncherConfig.h"
#include "config/MessagePresenter.h"

namespace launcher::pack {

// Keeps the messages the launcher would have shown, in order, as "caption: text".
class CapturedMessages : public MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override {
        lines_.push_back(caption + ": " + text);
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// Reads the configuration out of an open archive the way the launcher's start-up does: the
// INI entry, the record, the launcher window's background. On failure, why the launcher would
// not start: the message it would show, or a description when it would stop silently.
bool LoadLikeStartup(AssetArchive& archive, CapturedMessages& messages, CSimpleIniA& document,
                     LauncherConfig& config, std::string* failure);

// The pictures a loaded configuration needs from the archive that the archive lacks, each with
// what needs it ("config/2_n.png (link2, type 2)"); also a note when the update window's
// sprite records are missing.
std::vector<std::string> FindMissingPictures(AssetArchive& archive, const LauncherConfig& config);

}  // namespace launcher::pack
