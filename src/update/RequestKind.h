#pragma once

// What the application asks its servers for. The value is the tag of every request it sends,
// so an answer finds its way back: the game's update (kinds 1 to 5, the first four numbered as
// the update's steps) or the self-update (6 to 8).
namespace launcher {

enum class RequestKind : int {
    GameInfo = 1,
    HashKey = 2,
    HashDictZip = 3,
    GameSwf = 4,
    AsyncNotify = 5,
    VersionFile = 6,
    NewLauncher = 7,
    // The signature published beside the new launcher (signed updates).
    LauncherSignature = 8,
};

// Whether the self-updater sent requests of this kind.
inline bool IsSelfUpdateKind(RequestKind kind) {
    return kind == RequestKind::VersionFile || kind == RequestKind::NewLauncher ||
           kind == RequestKind::LauncherSignature;
}

}  // namespace launcher
