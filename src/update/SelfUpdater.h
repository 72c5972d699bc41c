#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/LauncherConfig.h"
#include "update/RequestKind.h"

// The launcher's self-update: asks the update server for its version file and, when a newer
// launcher is published, downloads it into the resource directory, writes the update script
// beside it and asks the application to run the script at exit.
namespace launcher {

// What the self-updater reads from the configuration and the application.
struct SelfUpdaterSettings {
    std::string server;      // "server": host, with or without "http://"
    int port = 80;           // "port"
    std::string versionUrl;  // "versionUrl": path of the version file on the server
    std::string exeUrl;      // "exeUrl": path of the new launcher on the server
    std::string version;     // "version": this launcher's version
    // "updatePublicKey": base64 of an Ed25519 public key. When set, a new launcher is
    // installed only with a valid signature, fetched from exeUrl + ".sig".
    std::string updatePublicKey;
    std::filesystem::path resourceDirectory;  // receives the download and the script
    std::filesystem::path launcherPath;       // the running launcher's absolute path
    // What the new launcher is started with (UTF-8): a headless run's own arguments, so that
    // the run goes on; none for the desktop.
    std::vector<std::string> restartArguments;

    // The configuration's values with the application's two paths.
    static SelfUpdaterSettings From(const LauncherConfig& config,
                                    std::filesystem::path resourceDirectory,
                                    std::filesystem::path launcherPath);
};

// A version text's first two fields.
struct Version {
    int major = 0;
    int minor = 0;
    auto operator<=>(const Version&) const = default;
};

class SelfUpdater {
public:
    // Sends a GET request of the kind (VersionFile, NewLauncher, LauncherSignature), with the
    // header line condition when it is not empty; its answer is to come back through
    // OnResponse.
    using SubmitFunction =
        std::function<void(RequestKind kind, const std::string& url, const std::string& condition)>;
    // The update script is written: run it at exit and end the running loop.
    using UpdateReadyFunction = std::function<void(const std::filesystem::path& script)>;

    SelfUpdater(SelfUpdaterSettings settings, SubmitFunction submit,
                UpdateReadyFunction onUpdateReady);
    SelfUpdater(const SelfUpdater&) = delete;
    SelfUpdater& operator=(const SelfUpdater&) = delete;

    // Requests the version file; does nothing after the first call.
    void CheckVersion();

    // The validators of an answer, as the server sent them (see CCurlHttpResponse).
    struct Validators {
        std::string entityTag;
        std::string lastModified;
    };

    // The answer to one of the requests above, on whichever thread dispatched it: statusCode is
    // the HTTP status (0 when nothing was answered), body the bytes received. Any thread may
    // call it, also two at once; each answer is taken once, later duplicates are ignored.
    void OnResponse(RequestKind kind, int statusCode, const char* body, size_t length,
                    const Validators& validators = {});

    // Where a refused launcher is remembered: beside the resource folder, not in it (every
    // name in that folder may be a resource).
    static std::filesystem::path RefusedRecordPath(const std::filesystem::path& resourceDirectory);

    // "http://" (unless server already begins with it, in any case), server, ":", port and
    // path; empty for an empty server.
    static std::string BuildServerUrl(std::string_view server, int port, std::string_view path);
    // The first two "."-separated fields, each read like C's atoi; missing fields are 0.
    static Version ParseVersion(std::string_view text);

private:
    // The accepted answers that an install needs.
    struct Download {
        std::string executable;
        std::string signature;  // empty without a public key
    };

    void OnVersionFile(int statusCode, std::string_view body);
    void OnNewLauncher(int statusCode, std::string_view body, const Validators& validators);
    // The launcher offered was refused: remembered with its version and validators, so that
    // the next start asks for it only when the server has another.
    void RememberRefused();
    // The header line that asks for the launcher of the version offered only when it is not
    // the one refused before (same version, same validator); empty when that cannot be told.
    // Reads the record: never called under the lock.
    std::string ConditionAgainstRefused(const std::string& version) const;
    void OnSignature(int statusCode, std::string_view body);
    // Under the lock: once every needed answer is in, takes them and finishes.
    std::optional<Download> TakeCompleteDownload();
    // Called at most once, outside the lock.
    void Install(const Download& download);
    bool SignatureRequired() const { return !settings.updatePublicKey.empty(); }

    const SelfUpdaterSettings settings;
    const SubmitFunction submit;
    const UpdateReadyFunction onUpdateReady;

    std::mutex mutex;  // guards everything below
    bool versionRequested = false;
    bool versionAnswered = false;
    bool downloadRequested = false;
    bool finished = false;  // installing, installed or refused: later answers are ignored
    std::optional<std::string> executable;
    std::optional<std::string> signature;
    // The version offered ("MAJOR.MINOR") and the new launcher's validators.
    std::string offeredVersion;
    Validators offeredValidators;
};

}  // namespace launcher
