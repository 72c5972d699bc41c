#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/LauncherConfig.h"
#include "support/TransferProgress.h"
#include "update/RequestKind.h"

namespace launcher {

class LauncherApp;
class ResourceServerControl;

// A download that went into a file: the file, the bytes written and their CRC-32.
struct DownloadedFile {
    std::filesystem::path path;
    uint64_t length = 0;
    uint32_t crc = 0;
};

// What the update reads from the configuration, with the application's paths.
struct UpdateFlowSettings {
    int connectPort = 0;                             // "connectPort"
    std::array<std::string, kTipMessageCount> tips;  // "tipmsg1" .. "tipmsg5"
    std::string hashkey;                             // "hashkey"
    std::string hashdictzip;                         // "hashdictzip"
    std::string hashdicttxt;                         // "hashdicttxt"
    std::string swf;                                 // "swf"
    std::filesystem::path resourceDirectory;         // receives the dictionary and movie
    std::filesystem::path launcherPath;              // started again by the close action

    static UpdateFlowSettings From(const LauncherConfig& config,
                                   std::filesystem::path resourceDirectory,
                                   std::filesystem::path launcherPath);
};

// The update that runs before the game, without any window: it starts the local resource
// server, asks the game server for the game information, brings the hash dictionary and the
// main game movie in the resource directory up to date against the hash key file, and hands
// the dictionary, the resource directory and the content base URL to the resource server.
//
// A front end shows it as its update window: it calls Start once the window is up, OnTimer
// every kTimerPeriodMs and OnResponsesReady whenever the HTTP client says answers are waiting,
// all on one thread (the window's), and redraws from StatusText and Progress on every change.
// The window closes once the state is kFinished (the game opens) or kClosed; in kStopped the
// flow has stopped for good and the window waits for its close button.
//
// Answers arrive through the application's update response handler, which the flow occupies
// for its lifetime.
class UpdateFlow {
public:
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr int kProgressRange = 1000;
    static constexpr int kProgressStep = 250;
    static constexpr int kSteps = 4;
    // Resends of the game information after answers without a "root" element.
    static constexpr int kMaxGameInfoResends = 21;
    // A downloaded file that cannot be written is kept and written again, first after one timer
    // tick, then after pauses that double up to this many ticks.
    static constexpr int kLongestWritePauseTicks = 60;
    // Resends of the dictionary or the movie after complete answers whose checksum differs from
    // the hash key's; the next such answer stops the flow with a message.
    static constexpr int kMaxChecksumResends = 3;

    enum class State {
        kNotStarted,
        kRunning,
        kStopped,   // stopped for good; the window stays open
        kFinished,  // the update succeeded; the window closes and the game opens
        kClosed,    // closed by the close action
    };

    // Sends a GET of the kind for the update; its answer comes back through the application.
    // With a bodyFile (the movie), the body goes into that file as it arrives. With a progress
    // record (the dictionary's and the movie's downloads), the transfer keeps it current.
    using SubmitFunction = std::function<void(RequestKind kind, const std::string& url,
                                              const std::filesystem::path& bodyFile,
                                              std::shared_ptr<TransferProgress> progress)>;
    // Delivers the HTTP client's finished answers on the calling thread.
    using DispatchFunction = std::function<void()>;

    UpdateFlow(LauncherApp& app, ResourceServerControl& server, UpdateFlowSettings settings,
               SubmitFunction submit, DispatchFunction dispatch);
    ~UpdateFlow();
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // The game address; parameters are appended to it by Start.
    void SetGameUrl(std::string url);
    // Called after every change of the status text, the progress or the state.
    void SetChangeCallback(std::function<void()> onChange);

    // The window is up: starts the resource server and asks for the game information.
    void Start();
    // The window's timer: sends the requests that wait to be sent again, then dispatches.
    void OnTimer();
    // The HTTP client has answers ready: dispatches them.
    void OnResponsesReady();
    // The close button: the flow takes no more answers, a fresh launcher process starts, and
    // the window ends without the game.
    void CloseAndRestart();

    // The handler of every update answer: kind, HTTP status (0 without an answer), whether the
    // transfer completed without error with status 200, body, the file of a download into one
    // (the movie's), and the request URL.
    void OnRequestComplete(RequestKind kind, int status, bool succeeded, const uint8_t* body,
                           size_t length, const DownloadedFile* file, const std::string& url,
                           TransferFailure failure = TransferFailure::kNone);

    // Timer ticks before the failures-th failed request of a kind is sent again.
    static constexpr int kLongestResendPauseTicks = 60;
    int ResendPauseTicks(int failures);

    State GetState() const { return state; }
    bool IsWindowOpen() const { return state == State::kRunning || state == State::kStopped; }
    // The status line (UTF-8) and the progress bar's position, 0 .. kProgressRange; while the
    // dictionary or the movie downloads, the bar moves through its step as the bytes arrive.
    const std::string& StatusText() const { return statusText; }
    int Progress() const;
    // While the dictionary or the movie downloads: the bytes received of the total, the speed
    // and the time left, as of the last timer tick ("12.0 of 50.0 MiB, 2.0 MiB/s, 19 s left");
    // empty otherwise.
    const std::string& DownloadText() const { return downloadText; }
    // Bytes of the dictionary and movie downloads received so far.
    uint64_t BytesReceived() const { return bytesReceived; }
    // The resource server's port (0 before it is bound) and the game URL with its parameters.
    int Port() const { return port; }
    const std::string& GameUrl() const { return gameUrl; }
    // The same as it may be shown: the values of its query masked but those the flow adds
    // itself (the login ticket travels there).
    std::string MaskedGameUrl() const;

    // The download line for received bytes of total (0: not known) at a speed (0: not known).
    static std::string FormatDownload(uint64_t received, uint64_t total, double bytesPerSecond);
    // A byte count as people read it: "512 B", "1.5 KiB", "12.0 MiB", "1.2 GiB".
    static std::string FormatBytes(uint64_t bytes);

    // A step tip with the step number in place of its "%d" ("%%" reads as "%"; any other
    // conversion stays as it is).
    static std::string FormatStepTip(const std::string& tip, int step);

private:
    bool IsActive() const { return updateActive.load() == 1; }
    void Pump();
    void Notify();
    void Stop();
    void Finish();
    // A failed step: tip 4 when the server cannot be reached, else what went wrong; the bar at
    // position.
    void ShowFailure(int position);
    // Sends a failed request again: at the next tick (the game information after an answer it
    // cannot read, a limited number of times), or after a pause that grows with the failures of
    // its kind in a row (for as long as the window is open).
    void Resend(RequestKind kind, const std::string& url, bool atNextTick = false);
    // Sends the request, the movie's into its download file; the downloads are watched.
    void Submit(RequestKind kind, const std::string& url);
    // The answer of a watched download arrived.
    void ForgetDownload(RequestKind kind);
    // Takes the watched downloads' bytes and works out the speed and the download line.
    void SampleDownloads();
    // Where the movie is downloaded to before it is checked and put in place.
    std::filesystem::path MovieDownloadPath() const;
    std::filesystem::path ResourcePath(const std::string& name) const;

    void OnGameInfo(bool ok, const uint8_t* body, size_t length, const std::string& url);
    void OnHashKey(bool ok, const uint8_t* body, size_t length, const std::string& url);
    void CheckFiles();
    void OnDictionary(bool ok, const uint8_t* body, size_t length, const std::string& url);
    void OnMovie(bool ok, const DownloadedFile* file, const std::string& url);
    // A complete download whose checksum differs from the hash key's: sent again, or the flow
    // stops with message once kMaxChecksumResends resends were wrong too.
    void OnChecksumMismatch(RequestKind kind, const std::string& url, int position, int& resends,
                            const char* message);
    // Writes a downloaded file; when that fails, keeps the bytes to write them again later and
    // shows the path with the system's reason. True when written.
    bool WriteDownloaded(RequestKind kind, std::filesystem::path path, const uint8_t* bytes,
                         size_t length, int position);
    // Puts a file downloaded into another file in place; when that fails, keeps the download to
    // try again later and shows the path with the system's reason. True when in place.
    bool PlaceDownloaded(RequestKind kind, std::filesystem::path downloaded,
                         std::filesystem::path path, int position);
    // Writes the kept files whose pause is over.
    void RetryWrites();
    // A downloaded file with the hash key's checksum was written: its CRC is known.
    void RememberWritten(const std::string& name, int32_t checksum);
    // The record of the dictionary's and movie's checksums kept from one start to the next.
    std::filesystem::path ChecksumRecordPath() const;
    // The file of the step (dictionary or movie) is in place.
    void OnWritten(RequestKind kind);
    // The status line names the file and the system's reason; the bar stands at position.
    void ShowWriteFailure(const std::filesystem::path& path, int error, int position);

    LauncherApp& app;
    ResourceServerControl& server;
    const UpdateFlowSettings settings;
    const SubmitFunction submit;
    const DispatchFunction dispatch;
    std::function<void()> onChange;

    // 1 while answers are taken: from Start until the flow finishes, is closed or destroyed.
    // Answers dispatched on another thread after that are dropped.
    std::atomic<int> updateActive{0};
    State state = State::kNotStarted;
    bool pumping = false;  // a dispatch is running on this thread
    std::string gameUrl;
    int port = 0;
    std::string statusText;
    int progress = 0;
    uint64_t bytesReceived = 0;
    bool dictionaryReady = false;
    bool movieReady = false;
    int gameInfoRetries = 0;
    // The hash key's checksums of the movie and the dictionary.
    int32_t movieChecksum = 0;
    int32_t dictionaryChecksum = 0;
    int movieChecksumResends = 0;
    int dictionaryChecksumResends = 0;
    // Failed requests, each sent again once its pause (timer ticks) has passed; the pause grows
    // with the failures of its kind in a row.
    struct PendingResend {
        RequestKind kind;
        std::string url;
        int ticksLeft;
    };
    std::vector<PendingResend> resends;
    std::array<int, 5> failedAttempts{};
    TransferFailure lastFailure = TransferFailure::kNone;
    std::minstd_rand random{std::random_device{}()};
    // Downloaded files that could not be written yet.
    struct PendingWrite {
        RequestKind kind = RequestKind::HashDictZip;
        std::filesystem::path path;
        std::vector<uint8_t> bytes;
        std::filesystem::path downloaded;  // when set, moved to path instead of writing bytes
        int position = 0;
        int pauseTicks = 1;
        int ticksLeft = 1;
    };
    std::vector<PendingWrite> pendingWrites;
    // The dictionary's and the movie's downloads under way, and what the last tick saw of them.
    struct RunningDownload {
        RequestKind kind;
        std::shared_ptr<TransferProgress> progress;
        int share = 0;  // of the bar, for the part of its step that had arrived
    };
    std::vector<RunningDownload> downloads;
    uint64_t sampledBytes = 0;
    std::chrono::steady_clock::time_point sampledAt;
    double bytesPerSecond = 0;
    std::string downloadText;
};

}  // namespace launcher
