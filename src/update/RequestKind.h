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

// Why a transfer failed, as far as the one who asked can do something about it.
enum class TransferFailure {
    kNone,
    kUnreachable,  // no answer: the name does not resolve, no connection, timed out, cut off
    kHttpStatus,   // an answer other than 200
    kCertificate,  // the server's certificate was not accepted
    kScheme,       // not an http or https address
    kTooLarge,     // longer than the launcher takes
    kEncoding,     // a content encoding that could not be decoded
    kChecksum,     // whole, but not the content that was expected
    kOther,
};

// A few words for the log: "no answer", "HTTP status", ...
inline const char* TransferFailureText(TransferFailure failure) {
    switch (failure) {
        case TransferFailure::kNone:
            return "no failure";
        case TransferFailure::kUnreachable:
            return "no answer from the server";
        case TransferFailure::kHttpStatus:
            return "the server answered with an error status";
        case TransferFailure::kCertificate:
            return "the server's certificate was not accepted";
        case TransferFailure::kScheme:
            return "not an http or https address";
        case TransferFailure::kTooLarge:
            return "longer than the launcher takes";
        case TransferFailure::kEncoding:
            return "a content encoding that could not be decoded";
        case TransferFailure::kChecksum:
            return "not the content the dictionary lists";
        case TransferFailure::kOther:
            break;
    }
    return "the transfer failed";
}

}  // namespace launcher
