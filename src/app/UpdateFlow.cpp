/*
 * Runs the launcher's update: it fetches the game information from the game address, then the hash
 * key from the CDN, then downloads the dictionary archive and the movie unless the files on disk
 * already match the key's checksums, and finally starts the local resource server. Requests leave
 * through the injected submit function. Answers come in through OnRequestComplete, which is
 * registered with LauncherApp; Pump calls dispatch with pumping set. OnTimer counts down resends
 * and failed writes, samples download progress and pumps. Network failures are resent after
 * growing pauses, disk failures keep their bytes and retry, and every visible change is reported
 * through onChange.
 */
#include "app/UpdateFlow.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "app/LauncherApp.h"
#include "app/ResourceServerControl.h"
#include "config/ZipReader.h"
#include "net/PartialDownload.h"
#include "net/UrlPath.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "support/Backoff.h"
#include "support/Log.h"
#include "support/Strings.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/HashKey.h"
#include "update/WriteWholeFile.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// The parameters the flow appends to the game address: the resource server's port and the
// client's version.
constexpr std::string_view kPortParameter = "connectPort";
// Start appends both parameters, and Shown leaves both values visible in the log.
constexpr std::string_view kVersionParameter = "clientversionz";

// An address of the update as the log shows it: the values of its query masked but those the
// flow adds itself (the login ticket travels there).
std::string Shown(std::string_view url) {
    // Masks every query value except those of the two listed names.
    return MaskQueryValues(url, {kPortParameter, kVersionParameter});
}

// Renames a downloaded file over its place; the file there is forgotten as checked.
std::error_code MoveIntoPlace(const fs::path& downloaded, const fs::path& path) {
    const std::error_code error = platform::RenameReplacing(downloaded, path);
    // The checksum cache entry goes even when the rename failed, so a stale checksum is never
    // trusted for this path.
    ContentCrcCache::Instance().Forget(path);
    return error;
}

// The update's step that a request of the kind makes (the kinds are numbered as the steps),
// or 0 for one whose answer is no step (the notification's).
int StepOf(RequestKind kind) {
    // The four step kinds keep their enum numbers, which index failedAttempts and fill the "%d" of
    // the step tip. AsyncNotify maps to 0, so OnRequestComplete ignores its answer.
    switch (kind) {
        case RequestKind::GameInfo:
        case RequestKind::HashKey:
        case RequestKind::HashDictZip:
        case RequestKind::GameSwf:
            return static_cast<int>(kind);
        default:
            return 0;
    }
}

// Indexes into the tips.
constexpr size_t kTipAnalysing = 0;
// The "step done" tip, whose first "%d" FormatStepTip replaces with the step number.
constexpr size_t kTipStepDone = 1;
constexpr size_t kTipConnectionFailed = 3;

// Bar positions after a failed step.
constexpr int kGameInfoFailedPosition = 250;
constexpr int kHashKeyFailedPosition = 500;
constexpr int kDictionaryFailedPosition = 500;
constexpr int kMovieFailedPosition = 750;

// The system's millisecond counter as a signed decimal, which keeps caches from answering.
std::string TickText() {
    // The cast wraps large counts: 3000000000 ms prints as -1294967296.
    return std::to_string(static_cast<int32_t>(platform::MillisecondCounter()));
}

// The text of the element's first child node; null when the element is missing or does not
// begin with text.
const char* ElementText(const tinyxml2::XMLElement& parent, const char* name) {
    const tinyxml2::XMLElement* element = parent.FirstChildElement(name);
    const tinyxml2::XMLNode* first = element != nullptr ? element->FirstChild() : nullptr;
    const tinyxml2::XMLText* text = first != nullptr ? first->ToText() : nullptr;
    // Empty text also gives null. "<cdnUrl/>" has no child, and an element whose first child is an
    // element has no text.
    return text != nullptr && text->Value()[0] != '\0' ? text->Value() : nullptr;
}

}  // namespace

UpdateFlowSettings UpdateFlowSettings::From(const LauncherConfig& config,
                                            fs::path resourceDirectory, fs::path launcherPath) {
    // Braced initialisation follows the declaration order of UpdateFlowSettings's fields, so this
    // list must keep that order.
    return {config.connectPort,           config.tipmsg,          config.hashkey,
            config.hashdictzip,           config.hashdicttxt,     config.swf,
            std::move(resourceDirectory), std::move(launcherPath)};
}

UpdateFlow::UpdateFlow(LauncherApp& app, ResourceServerControl& server, UpdateFlowSettings settings,
                       SubmitFunction submit, DispatchFunction dispatch)
    : app(app),
      server(server),
      settings(std::move(settings)),
      submit(std::move(submit)),
      dispatch(std::move(dispatch)) {
    // The handler captures this; the destructor replaces it with an empty one, so the app keeps no
    // pointer to a destroyed flow.
    app.SetUpdateResponseHandler(
        [this](RequestKind kind, int status, bool succeeded, const uint8_t* body, size_t length,
               const DownloadedFile* file, const std::string& url, TransferFailure failure) {
            OnRequestComplete(kind, status, succeeded, body, length, file, url, failure);
        });
}

UpdateFlow::~UpdateFlow() {
    updateActive = 0;
    app.SetUpdateResponseHandler({});
}

void UpdateFlow::SetGameUrl(std::string url) {
    gameUrl = std::move(url);
}

void UpdateFlow::SetChangeCallback(std::function<void()> callback) {
    onChange = std::move(callback);
}

void UpdateFlow::Start() {
    // Start resets every per-run field, so a run started again after Stop begins with fresh
    // counters, lists and flags.
    state = State::kRunning;
    statusText = settings.tips[kTipAnalysing];
    progress = 0;
    bytesReceived = 0;
    dictionaryReady = false;
    movieReady = false;
    gameInfoRetries = 0;
    movieChecksumResends = 0;
    dictionaryChecksumResends = 0;
    resends.clear();
    pendingWrites.clear();
    downloads.clear();
    downloadText.clear();

    // Port 0 would be any free port, which the game could not be told in advance.
    const int bound = settings.connectPort > 0 ? server.StartServer(settings.connectPort) : -2;
    if (bound <= 0) {
        app.ShowMessage("Bind port fail");
        Stop();
        return;
    }
    port = bound;
    gameUrl += gameUrl.find('?') == std::string::npos ? "?" : "&";
    gameUrl += std::string(kPortParameter) + "=" + std::to_string(port) + "&" +
               std::string(kVersionParameter) + "=2";
    Submit(RequestKind::GameInfo, gameUrl);
    updateActive = 1;
    Notify();
}

void UpdateFlow::OnTimer() {
    // While dispatch runs, a nested loop's timer tick neither resends nor dispatches again.
    if (!IsWindowOpen() || pumping) {
        return;
    }
    std::vector<PendingResend> due;
    for (auto resend = resends.begin(); resend != resends.end();) {
        // An entry made with atNextTick starts at 1, so it is due on the very next tick.
        if (--resend->ticksLeft <= 0) {
            due.push_back(std::move(*resend));
            resend = resends.erase(resend);
        } else {
            ++resend;
        }
    }
    for (const PendingResend& resend : due) {
        Submit(resend.kind, resend.url);
    }
    RetryWrites();
    // Both values are snapshotted so that onChange fires only when the line or the bar visibly
    // changes.
    const std::string shownDownload = downloadText;
    const int shownProgress = Progress();
    SampleDownloads();
    if (downloadText != shownDownload || Progress() != shownProgress) {
        Notify();
    }
    Pump();
}

void UpdateFlow::OnResponsesReady() {
    if (!IsWindowOpen() || pumping) {
        return;
    }
    Pump();
}

void UpdateFlow::Pump() {
    // A message box shown by an answer runs a loop of its own, which may call in again.
    pumping = true;
    dispatch();
    pumping = false;
    // Checked after each dispatch; moving state to kFinished keeps Finish from running twice.
    if (state == State::kRunning && dictionaryReady && movieReady) {
        Finish();
    }
}

void UpdateFlow::CloseAndRestart() {
    updateActive = 0;
    resends.clear();
    downloads.clear();
    downloadText.clear();
    pendingWrites.clear();
    // A failed restart is only logged; the flow still closes.
    if (!platform::StartDetached(settings.launcherPath, {}, platform::ProcessPriority::kNormal)) {
        ostlib::Log(ostlib::LogLevel::kError, "update: cannot start {} again",
                    PathToUtf8(settings.launcherPath).c_str());
    }
    state = State::kClosed;
    Notify();
}

void UpdateFlow::Notify() {
    if (onChange) {
        onChange();
    }
}

void UpdateFlow::Stop() {
    state = State::kStopped;
    Notify();
}

void UpdateFlow::Finish() {
    state = State::kFinished;
    updateActive = 0;
    // No pending resend survives the end of the update.
    resends.clear();
    // Where the update's own files lie, before the first request can ask for them: they are
    // answered as they are, never cached over.
    server.SetUpdateFiles({settings.hashdicttxt, settings.swf});
    server.SetResourceDirectory(settings.resourceDirectory);
    server.SetContentBaseUrl(app.GetCdnBase());
    // If serving cannot start, the flow stops and the game is not opened.
    if (!server.StartProcessing()) {
        ostlib::Log(ostlib::LogLevel::kError, "update: the resource server cannot start serving");
        Stop();
        return;
    }
    const fs::path dictionary = ResourcePath(settings.hashdicttxt);
    // A dictionary that fails to load is only logged; the game still opens.
    if (!server.LoadCheckDictionary(dictionary)) {
        ostlib::Log(ostlib::LogLevel::kError, "update: cannot load the dictionary {}",
                    PathToUtf8(dictionary).c_str());
    }
    // Saved where CheckFiles loads it, so a later run can reuse these checksums.
    ContentCrcCache::Instance().SaveRecord(ChecksumRecordPath(),
                                           {dictionary, ResourcePath(settings.swf)});
    Notify();
    // Called last, after onChange has seen the finished state.
    app.SetOpenGameAfterUpdate();
}

std::string UpdateFlow::MaskedGameUrl() const {
    return Shown(gameUrl);
}

void UpdateFlow::ShowFailure(int position) {
    // The skin's tip says that the server cannot be reached: only when it cannot. Other
    // failures say what they are. The address is the log's: the game address carries the
    // player's login ticket, and a long one would not fit the window.
    switch (lastFailure) {
        case TransferFailure::kHttpStatus:
            statusText = "The server answered with an error.";
            break;
        case TransferFailure::kCertificate:
            statusText = "The server's certificate was not accepted.";
            break;
        case TransferFailure::kScheme:
            statusText = "Not an http or https address.";
            break;
        case TransferFailure::kTooLarge:
            statusText = "Larger than the launcher takes.";
            break;
        case TransferFailure::kEncoding:
            statusText = "The server's answer could not be decoded.";
            break;
        case TransferFailure::kChecksum:
            statusText = "Not the content the hash key lists.";
            break;
        case TransferFailure::kNone:
            // An answer came, but not one the launcher can read.
            statusText = "The server's answer is not what the launcher expected.";
            break;
        case TransferFailure::kUnreachable:
        case TransferFailure::kOther:
            statusText = settings.tips[kTipConnectionFailed];
            break;
    }
    // A fixed position, which may move the bar back from where the step counting left it.
    progress = position;
}

int UpdateFlow::ResendPauseTicks(int failures) {
    // About a minute at most.
    return ostlib::GrowingPause(failures, kLongestResendPauseTicks, random);
}

void UpdateFlow::Resend(RequestKind kind, const std::string& url, bool atNextTick) {
    // Counted per step and reset to 0 when that step succeeds; a resend at the next tick still
    // counts as a failure.
    int& failures = failedAttempts[static_cast<size_t>(StepOf(kind))];
    ++failures;
    resends.push_back({kind, url, atNextTick ? 1 : ResendPauseTicks(failures)});
}

void UpdateFlow::Submit(RequestKind kind, const std::string& url) {
    std::shared_ptr<TransferProgress> watched;
    // Only the two file downloads are watched for progress and speed.
    if (kind == RequestKind::HashDictZip || kind == RequestKind::GameSwf) {
        // Drops an earlier entry of the same kind, so a resend is not counted twice.
        ForgetDownload(kind);
        // The first download of a batch restarts the speed measurement from zero.
        if (downloads.empty()) {
            sampledBytes = 0;
            sampledAt = std::chrono::steady_clock::now();
            bytesPerSecond = 0;
        }
        watched = std::make_shared<TransferProgress>();
        downloads.push_back({kind, watched});
    }
    // Only the movie goes to a file; the dictionary archive comes back in memory, so its path is
    // empty.
    submit(kind, url, kind == RequestKind::GameSwf ? MovieDownloadPath() : fs::path(),
           std::move(watched));
}

void UpdateFlow::ForgetDownload(RequestKind kind) {
    for (auto download = downloads.begin(); download != downloads.end(); ++download) {
        if (download->kind == kind) {
            // The next speed is measured from what the others had.
            const uint64_t received = download->progress->received.load(std::memory_order_relaxed);
            // min keeps the count from going below zero. Example: sampled 100 bytes and this
            // download had 300, so sampledBytes becomes 0.
            sampledBytes -= std::min(sampledBytes, received);
            downloads.erase(download);
            break;
        }
    }
    if (downloads.empty()) {
        downloadText.clear();
    }
}

void UpdateFlow::SampleDownloads() {
    if (downloads.empty()) {
        downloadText.clear();
        return;
    }
    uint64_t received = 0;
    uint64_t total = 0;
    bool totalKnown = true;
    for (RunningDownload& download : downloads) {
        const uint64_t bytes = download.progress->received.load(std::memory_order_relaxed);
        const uint64_t size = download.progress->total.load(std::memory_order_relaxed);
        received += bytes;
        // An unknown size gives this download no bar share and drops the total from the text.
        if (size == 0) {
            totalKnown = false;
            continue;
        }
        total += size;
        // The share is the download's fraction of one step. With a step of 250 and 30 of 100 bytes
        // received, the share is 75.
        download.share = static_cast<int>(uint64_t{kProgressStep} * std::min(bytes, size) / size);
    }
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - sampledAt).count();
    // A resend that restarts from zero makes the difference negative; that sample is skipped and
    // the old speed is kept.
    if (seconds > 0 && received >= sampledBytes) {
        const double current = static_cast<double>(received - sampledBytes) / seconds;
        // Smoothed, so that one slow second does not make the time left jump.
        bytesPerSecond = bytesPerSecond > 0 ? 0.7 * bytesPerSecond + 0.3 * current : current;
    }
    sampledBytes = received;
    sampledAt = now;
    downloadText = FormatDownload(received, totalKnown ? total : 0, bytesPerSecond);
}

int UpdateFlow::Progress() const {
    int position = progress;
    for (const RunningDownload& download : downloads) {
        position += download.share;
    }
    // Download shares can push the sum past the range; the result is capped.
    return std::min(position, kProgressRange);
}

std::string UpdateFlow::FormatBytes(uint64_t bytes) {
    constexpr uint64_t kKibi = 1024;
    char text[32];
    if (bytes < kKibi) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    } else if (bytes < kKibi * kKibi) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / kKibi);
    } else if (bytes < kKibi * kKibi * kKibi) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (kKibi * kKibi));
    } else {
        std::snprintf(text, sizeof text, "%.1f GiB",
                      static_cast<double>(bytes) / (kKibi * kKibi * kKibi));
    }
    return text;
}

std::string UpdateFlow::FormatDownload(uint64_t received, uint64_t total, double bytesPerSecond) {
    // Short, to share the status line: "12.0/50.0 MiB" where both take the same unit.
    std::string text = FormatBytes(received);
    if (total > 0) {
        const std::string whole = FormatBytes(total);
        const size_t unit = text.rfind(' ');
        // "12.0 MiB" of "50.0 MiB" shares " MiB", which gives "12.0/50.0 MiB". "900 B" of "1.2
        // KiB" stays "900 B/1.2 KiB".
        if (unit != std::string::npos && whole.ends_with(std::string_view(text).substr(unit))) {
            text.erase(unit);
        }
        text += "/" + whole;
    }
    // Below 1 B/s, neither speed nor time left is shown.
    if (bytesPerSecond < 1) {
        return text;
    }
    text += ", " + FormatBytes(static_cast<uint64_t>(bytesPerSecond)) + "/s";
    // An unknown total (0) or a finished download shows no time left.
    if (total <= received) {
        return text;
    }
    const auto secondsLeft =
        static_cast<uint64_t>(static_cast<double>(total - received) / bytesPerSecond + 0.999);
    if (secondsLeft < 60) {
        text += ", " + std::to_string(secondsLeft) + " s left";
    } else if (secondsLeft < 3600) {
        // Minutes round up: 61 s gives "2 min left", and 3661 s gives 62 minutes, shown as "1 h 2
        // min left".
        text += ", " + std::to_string((secondsLeft + 59) / 60) + " min left";
    } else {
        const uint64_t minutes = (secondsLeft + 59) / 60;
        text += ", " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
                " min left";
    }
    return text;
}

fs::path UpdateFlow::MovieDownloadPath() const {
    // The movie downloads beside its final place, and PlaceDownloaded renames it over that place.
    return PartialPathFor(ResourcePath(settings.swf));
}

fs::path UpdateFlow::ResourcePath(const std::string& name) const {
    return settings.resourceDirectory / PathFromUtf8(name);
}

std::string UpdateFlow::FormatStepTip(const std::string& tip, int step) {
    std::string text;
    bool substituted = false;
    for (size_t i = 0; i < tip.size(); ++i) {
        // "%%" becomes "%", and only the first "%d" takes the step. With step 2, "Step %d done
        // %d%%" becomes "Step 2 done %d%"; a lone trailing '%' stays.
        if (tip[i] == '%' && i + 1 < tip.size()) {
            if (tip[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (tip[i + 1] == 'd' && !substituted) {
                text += std::to_string(step);
                substituted = true;
                ++i;
                continue;
            }
        }
        text += tip[i];
    }
    return text;
}

void UpdateFlow::OnRequestComplete(RequestKind kind, int status, bool succeeded,
                                   const uint8_t* body, size_t length, const DownloadedFile* file,
                                   const std::string& url, TransferFailure failure) {
    // Answers after the flow ends, and the notification's answer, change nothing.
    if (!IsActive() || StepOf(kind) == 0) {
        return;
    }
    // The game information and the hash key are read from any answer with a body, whatever its
    // status code. The dictionary and the movie are files: only a transfer that completed with
    // status 200 can be one (an error page or a body cut short never is).
    const bool download = kind == RequestKind::HashDictZip || kind == RequestKind::GameSwf;
    if (download) {
        ForgetDownload(kind);
    }
    // For the game information and the hash key, any nonzero status with a body counts: a 404 that
    // carries XML is parsed.
    const bool ok = (download ? succeeded : status != 0) &&
                    (file != nullptr ? file->length > 0 : body != nullptr && length > 0);
    if (ok) {
        statusText = FormatStepTip(settings.tips[kTipStepDone], StepOf(kind));
        failedAttempts[static_cast<size_t>(StepOf(kind))] = 0;
        lastFailure = TransferFailure::kNone;
    } else {
        // Without a reason: no answer or one cut off, else an error status.
        lastFailure = failure != TransferFailure::kNone ? failure
                      : status == 0 || status == 200    ? TransferFailure::kUnreachable
                                                        : TransferFailure::kHttpStatus;
        ostlib::Log(ostlib::LogLevel::kError, "update: {} failed: {} (HTTP status {})", Shown(url),
                    TransferFailureText(lastFailure), status);
    }
    // The bar advances even on failure; ShowFailure in the handlers then sets a fixed position.
    progress = std::min(progress + kProgressStep, kProgressRange);
    switch (kind) {
        case RequestKind::GameInfo:
            OnGameInfo(ok, body, length, url);
            break;
        case RequestKind::HashKey:
            OnHashKey(ok, body, length, url);
            break;
        case RequestKind::HashDictZip:
            OnDictionary(ok, body, length, url);
            break;
        case RequestKind::GameSwf:
            OnMovie(ok, file, url);
            break;
        default:
            break;
    }
    if (IsActive()) {
        Notify();
    }
}

void UpdateFlow::OnGameInfo(bool ok, const uint8_t* body, size_t length, const std::string& url) {
    if (!ok) {
        // The game server may be down for a while: asked again after growing pauses, so that
        // the update goes on by itself once it answers.
        ShowFailure(kGameInfoFailedPosition);
        Resend(RequestKind::GameInfo, url);
        return;
    }
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* root = nullptr;
    // Passing the length keeps the parser within the body, which has no terminator.
    if (document.Parse(reinterpret_cast<const char*>(body), length) == tinyxml2::XML_SUCCESS) {
        root = document.FirstChildElement("root");
    }
    if (root == nullptr) {
        ShowFailure(kGameInfoFailedPosition);
        // An unreadable answer is sent again at the next tick up to kMaxGameInfoResends times; the
        // one after that stops the flow.
        if (gameInfoRetries < kMaxGameInfoResends) {
            Resend(RequestKind::GameInfo, url, true);
        } else {
            Stop();
        }
        ++gameInfoRetries;
        return;
    }
    const char* flashVars = ElementText(*root, "flashVars");
    const char* cdnUrl = ElementText(*root, "cdnUrl");
    const char* asynUrl = ElementText(*root, "asynUrl");
    if (flashVars == nullptr || cdnUrl == nullptr || asynUrl == nullptr) {
        app.ShowMessage("xml param error");
        Stop();
        return;
    }
    // Its answer is ignored (StepOf gives 0).
    Submit(RequestKind::AsyncNotify, asynUrl);
    app.SetCdnBase(cdnUrl);
    app.SetFlashVars(flashVars);
    std::string hashKeyUrl = cdnUrl;
    if (!hashKeyUrl.ends_with('/')) {
        hashKeyUrl += '/';
    }
    hashKeyUrl += EncodeUrlPath(settings.hashkey) + "?" + TickText();
    Submit(RequestKind::HashKey, hashKeyUrl);
}

void UpdateFlow::OnHashKey(bool ok, const uint8_t* body, size_t length, const std::string& url) {
    if (!ok) {
        ShowFailure(kHashKeyFailedPosition);
        Resend(RequestKind::HashKey, url);
        return;
    }
    std::optional<HashKey> key =
        ParseHashKey(std::string_view(reinterpret_cast<const char*>(body), length));
    if (!key) {
        Stop();
        return;
    }
    // Published checksums count by their low 32 bits.
    movieChecksum = static_cast<int32_t>(key->movieChecksum);
    dictionaryChecksum = static_cast<int32_t>(key->dictionaryChecksum);
    CheckFiles();
}

void UpdateFlow::CheckFiles() {
    const std::string tick = TickText();
    const std::string cdnBase = app.GetCdnBase();
    // The record is loaded before either file is checked, so its stored checksums can be used.
    ContentCrcCache::Instance().LoadRecord(ChecksumRecordPath());
    // Each file is checked on its own; a match counts as a finished step, and a mismatch is
    // requested.
    if (FileMatchesChecksum(ResourcePath(settings.hashdicttxt), dictionaryChecksum, false)) {
        dictionaryReady = true;
        statusText = FormatStepTip(settings.tips[kTipStepDone], StepOf(RequestKind::HashDictZip));
        progress = std::min(progress + kProgressStep, kProgressRange);
    } else {
        Submit(RequestKind::HashDictZip,
               cdnBase + EncodeUrlPath(settings.hashdictzip) + "?" + tick);
    }
    if (FileMatchesChecksum(ResourcePath(settings.swf), movieChecksum, false)) {
        movieReady = true;
        statusText = FormatStepTip(settings.tips[kTipStepDone], StepOf(RequestKind::GameSwf));
        progress = std::min(progress + kProgressStep, kProgressRange);
    } else {
        Submit(RequestKind::GameSwf, cdnBase + EncodeUrlPath(settings.swf) + "?" + tick);
    }
}

void UpdateFlow::OnDictionary(bool ok, const uint8_t* body, size_t length, const std::string& url) {
    if (!ok) {
        ShowFailure(kDictionaryFailedPosition);
        Resend(RequestKind::HashDictZip, url);
        return;
    }
    // Counts the archive's size, not the size of the unpacked dictionary.
    bytesReceived += length;
    ZipReader zip;
    if (!zip.Open(std::span<const unsigned char>(body, length))) {
        app.ShowMessage("hashdict OpenZip fail");
        Stop();
        return;
    }
    std::optional<ArchiveEntry> entry;
    for (ArchiveEntry& candidate : zip.ListEntries()) {
        // The name is compared case-insensitively, and the first match wins.
        if (ostlib::string::EqualsIgnoringAsciiCase(candidate.name, settings.hashdicttxt)) {
            entry = std::move(candidate);
            break;
        }
    }
    if (!entry || entry->size == 0) {
        app.ShowMessage("hashdict not found");
        Stop();
        return;
    }
    // A listed entry that does not unpack intact leaves the archive unusable as well.
    std::optional<ZipReader::Bytes> dictionary = zip.ReadEntry(entry->name);
    if (!dictionary) {
        app.ShowMessage("hashdict OpenZip fail");
        Stop();
        return;
    }
    // The checksum covers the unpacked dictionary, not the archive.
    if (ComputeChecksum(PathFromUtf8(settings.hashdicttxt), dictionary->data(), dictionary->size(),
                        false) != dictionaryChecksum) {
        OnChecksumMismatch(RequestKind::HashDictZip, url, kDictionaryFailedPosition,
                           dictionaryChecksumResends, "hashdict checksum error");
        return;
    }
    // On failure the bytes wait in pendingWrites, and RetryWrites marks the dictionary ready
    // through OnWritten.
    if (WriteDownloaded(RequestKind::HashDictZip, ResourcePath(settings.hashdicttxt),
                        dictionary->data(), dictionary->size(), kDictionaryFailedPosition)) {
        RememberWritten(settings.hashdicttxt, dictionaryChecksum);
        dictionaryReady = true;
    }
}

void UpdateFlow::OnMovie(bool ok, const DownloadedFile* file, const std::string& url) {
    // The movie always comes into its download file; an answer without one is no movie.
    // A download cut off keeps its partial file (when the HTTP client kept it), which the
    // request sent again resumes; any other goes.
    ok = ok && file != nullptr;
    if (!ok) {
        // An unreachable failure keeps the partial file so the resend can resume; other failures
        // delete it.
        if (file != nullptr && lastFailure != TransferFailure::kUnreachable) {
            std::error_code ignored;
            fs::remove(file->path, ignored);
        }
        ShowFailure(kMovieFailedPosition);
        Resend(RequestKind::GameSwf, url);
        return;
    }
    bytesReceived += file->length;
    // Uses the CRC the client computed during the transfer, together with the length, so the file
    // is not read again.
    const int32_t checksum = ChecksumOf(ChecksumKindOf(PathFromUtf8(settings.swf)), file->crc,
                                        static_cast<int64_t>(file->length));
    if (checksum != movieChecksum) {
        std::error_code ignored;
        // The mismatched file goes so that the resend starts from nothing.
        fs::remove(file->path, ignored);
        OnChecksumMismatch(RequestKind::GameSwf, url, kMovieFailedPosition, movieChecksumResends,
                           "swf checksum error");
        return;
    }
    if (PlaceDownloaded(RequestKind::GameSwf, file->path, ResourcePath(settings.swf),
                        kMovieFailedPosition)) {
        RememberWritten(settings.swf, movieChecksum);
        movieReady = true;
    }
}

void UpdateFlow::OnChecksumMismatch(RequestKind kind, const std::string& url, int position,
                                    int& resends, const char* message) {
    ostlib::Log(ostlib::LogLevel::kError, "update: the checksum of {} differs from the hash key",
                Shown(url));
    lastFailure = TransferFailure::kChecksum;
    ShowFailure(position);
    // The counter is per file and reset by Start. After kMaxChecksumResends resends, the next
    // mismatch shows the message and stops.
    if (resends >= kMaxChecksumResends) {
        app.ShowMessage(message);
        Stop();
        return;
    }
    ++resends;
    Resend(kind, url);
}

bool UpdateFlow::WriteDownloaded(RequestKind kind, fs::path path, const uint8_t* bytes,
                                 size_t length, int position) {
    int error = 0;
    if (WriteWholeFile(path, bytes, length, &error)) {
        return true;
    }
    // A disk problem, not a network one: the download is kept, not repeated.
    ShowWriteFailure(path, error, position);
    ostlib::Log(ostlib::LogLevel::kError, "update: cannot write {}", statusText.c_str());
    PendingWrite pending;
    pending.kind = kind;
    pending.path = std::move(path);
    // A copy is kept because body belongs to the response.
    pending.bytes.assign(bytes, bytes + length);
    pending.position = position;
    pendingWrites.push_back(std::move(pending));
    return false;
}

bool UpdateFlow::PlaceDownloaded(RequestKind kind, fs::path downloaded, fs::path path,
                                 int position) {
    const std::error_code error = MoveIntoPlace(downloaded, path);
    if (!error) {
        return true;
    }
    ShowWriteFailure(path, error.value(), position);
    ostlib::Log(ostlib::LogLevel::kError, "update: cannot write {}", statusText.c_str());
    PendingWrite pending;
    pending.kind = kind;
    pending.path = std::move(path);
    pending.downloaded = std::move(downloaded);
    pending.position = position;
    pendingWrites.push_back(std::move(pending));
    return false;
}

void UpdateFlow::RetryWrites() {
    bool changed = false;
    for (auto it = pendingWrites.begin(); it != pendingWrites.end();) {
        // Each failed retry doubles the pause up to kLongestWritePauseTicks, for example 2, 4,
        // then 8 ticks.
        if (--it->ticksLeft > 0) {
            ++it;
            continue;
        }
        changed = true;
        int error = 0;
        bool written;
        if (it->downloaded.empty()) {
            written = WriteWholeFile(it->path, it->bytes.data(), it->bytes.size(), &error);
        } else {
            const std::error_code moved = MoveIntoPlace(it->downloaded, it->path);
            written = !moved;
            error = moved.value();
        }
        if (written) {
            const RequestKind kind = it->kind;
            // Erased before OnWritten, so the loop continues from a valid iterator.
            it = pendingWrites.erase(it);
            OnWritten(kind);
            continue;
        }
        ShowWriteFailure(it->path, error, it->position);
        it->pauseTicks = std::min(it->pauseTicks * 2, kLongestWritePauseTicks);
        it->ticksLeft = it->pauseTicks;
        ++it;
    }
    if (changed) {
        Notify();
    }
}

void UpdateFlow::RememberWritten(const std::string& name, int32_t checksum) {
    // The checksum is the content's CRC when the name's type and the path's are listed types.
    const fs::path path = ResourcePath(name);
    // Both the bare name and the full path must be of the CRC kind.
    if (ChecksumKindOf(PathFromUtf8(name)) == ChecksumKind::kCrc &&
        ChecksumKindOf(path) == ChecksumKind::kCrc) {
        ContentCrcCache::Instance().RememberWritten(path, static_cast<uint32_t>(checksum), false);
    }
}

fs::path UpdateFlow::ChecksumRecordPath() const {
    // Beside the resource folder, not in it: every name in that folder may be a resource.
    fs::path folder = settings.resourceDirectory;
    // "game/res/" has an empty filename and is trimmed to "game/res"; both forms give
    // "game/res.checksums".
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    fs::path record = folder;
    record += ".checksums";
    return record;
}

void UpdateFlow::ShowWriteFailure(const fs::path& path, int error, int position) {
    // The OS error code is turned into its system message.
    statusText = PathToUtf8(path) + ": " + std::system_category().message(error);
    progress = position;
}

void UpdateFlow::OnWritten(RequestKind kind) {
    if (kind == RequestKind::HashDictZip) {
        // Only HashDictZip and GameSwf entries are queued, so every other kind here is the movie.
        dictionaryReady = true;
    } else {
        movieReady = true;
    }
    statusText = FormatStepTip(settings.tips[kTipStepDone], StepOf(kind));
    progress = std::min(progress + kProgressStep, kProgressRange);
}

}  // namespace launcher
