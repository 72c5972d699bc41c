#include "server/OpenFiles.h"

#include <utility>

namespace launcher {

OpenFiles::Shared OpenFiles::FindUnchanged(const std::filesystem::path& path,
                                           platform::FileStamp* stamp) {
    std::lock_guard guard(mutex);
    auto found = kept.find(path.native());
    if (found == kept.end()) {
        return nullptr;
    }
    if (!platform::FileStampAt(path, stamp) || *stamp != found->second.stamp) {
        // Gone or changed since: the handle is of no more use.
        kept.erase(found);
        return nullptr;
    }
    return found->second.file;
}

void OpenFiles::Keep(const std::filesystem::path& path, const platform::FileStamp& stamp,
                     Shared file) {
    if (!platform::CanStampWithoutOpening()) {
        // Never found again, and an open handle would stand in the way of replacing the file.
        return;
    }
    std::lock_guard guard(mutex);
    auto found = kept.find(path.native());
    if (found != kept.end()) {
        found->second = {stamp, std::move(file)};
        return;
    }
    if (kept.size() >= kMostKept) {
        kept.erase(kept.begin());
    }
    kept.emplace(path.native(), Kept{stamp, std::move(file)});
}

void OpenFiles::Clear() {
    std::lock_guard guard(mutex);
    kept.clear();
}

}  // namespace launcher
