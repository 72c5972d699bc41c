/*
 * Checks each cached resource the dictionary lists against its checksum on a worker thread,
 * removes the wrong ones and fetches them again through the HTTP client. Run works in phases
 * recorded in progress: it loads the dictionary, walks the sorted names checking and removing,
 * then keeps up to kParallelFetches requests in flight and handles each completion in turn.
 * Progress, outcomes and cancelled share one mutex that other threads read under. Fetch
 * completions report through the shared Fetches object, which has its own mutex and condition
 * variable, and Cancel sets flags on both.
 */
#include "app/CacheRepair.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/LauncherApp.h"
#include "net/CurlHttpClient.h"
#include "net/UrlPath.h"
#include "platform/File.h"
#include "server/ResourceNames.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Where a removed file is fetched to before it is put in place.
fs::path FetchPath(const fs::path& target) {
    // The scratch file sits beside its target, so the later rename into place stays in one
    // directory; e.g. data/a.png is fetched to data/a.png.repair.
    fs::path scratch = target;
    scratch += ".repair";
    return scratch;
}

// The cached file of a dictionary name, or nothing for a name the resource server never serves
// from the cache (see IsAcceptableName), or one reached through a symbolic link: the repair
// reads and removes only what the cache itself would.
std::optional<fs::path> CachedPath(const fs::path& directory, std::string_view name) {
    // A name refused here counts as uncached: Run neither checks nor removes it, and so never
    // fetches it, since only removed files are fetched.
    if (!IsAcceptableName(name)) {
        return std::nullopt;
    }
    fs::path relative = PathFromUtf8(name);
    relative.make_preferred();
    if (PassesThroughLink(directory, relative)) {
        return std::nullopt;
    }
    return directory / relative;
}

int64_t NowMs() {
    // Only differences of this value are used, in the throttle of Changed.
    return static_cast<int64_t>(ostlib::GetTick64());
}

}  // namespace

// The fetches under way, shared with the HTTP client's completions, which may outlive the
// repair (they then find it gone).
struct CacheRepair::Fetches {
    // index is the request's position in Run's list of removed files; succeeded is the client's
    // verdict.
    struct Ended {
        size_t index = 0;
        bool succeeded = false;
    };
    std::mutex mutex;
    std::condition_variable ended;
    std::deque<Ended> results;
    // Set by Cancel; once true, late completions remove their own scratch file instead of queueing
    // a result.
    bool abandoned = false;

    // The completion's user data: the fetches and which one it is.
    struct Ticket {
        std::shared_ptr<Fetches> fetches;
        size_t index = 0;
    };
    static void OnComplete(void* userData, CCurlHttpResponse* response) {
        // The ticket was allocated in Run for this one request, so owning it here frees it on
        // every path; its shared_ptr keeps Fetches alive even after the CacheRepair is gone.
        std::unique_ptr<Ticket> ticket(static_cast<Ticket*>(userData));
        Fetches& self = *ticket->fetches;
        std::lock_guard guard(self.mutex);
        if (self.abandoned) {
            // Nobody puts the file in place: it goes.
            if (response != nullptr && response->request != nullptr) {
                std::error_code ignored;
                fs::remove(response->request->bodyFile, ignored);
            }
            return;
        }
        // A null response counts as a failure; the deque keeps results in arrival order for Run to
        // take one at a time.
        self.results.push_back({ticket->index, response != nullptr && response->succeeded});
        self.ended.notify_all();
    }
};

// While fetching, the work is ended fetches over removed files; in any other phase it is examined
// over listed. E.g. 3 fetched again plus 1 failed of 8 removed gives 500. min keeps done from
// passing total, an empty total gives 0, and an ended phase gives the full 1000.
int CacheRepairProgress::Permille() const {
    const bool fetching = phase == Phase::kFetching;
    const size_t total = fetching ? removed : listed;
    const size_t done = fetching ? refetched + fetchFailed : examined;
    if (Done()) {
        return kPermille;
    }
    return total == 0 ? 0 : static_cast<int>(std::min(done, total) * kPermille / total);
}

std::string CacheRepairProgress::Text() const {
    std::string counts = std::to_string(checked) + " checked, " + std::to_string(removed) +
                         " removed, " + std::to_string(refetched) + " fetched again";
    switch (phase) {
        case Phase::kChecking:
            return "repair: checking " + std::to_string(examined) + "/" + std::to_string(listed) +
                   " (" + counts + ")";
        case Phase::kFetching:
            // Shows the fetch after those already ended, capped at removed: with 2 of 5 ended it
            // reads 3/5, and once all have ended it reads 5/5, not 6/5.
            return "repair: fetching " +
                   std::to_string(std::min(refetched + fetchFailed + 1, removed)) + "/" +
                   std::to_string(removed) + " (" + counts + ")";
        default:
            return "repair: " + counts;
    }
}

std::string CacheRepairProgress::Summary() const {
    switch (phase) {
        case Phase::kNoDictionary:
            return "The dictionary of the game's resources cannot be read: nothing was checked.";
        case Phase::kCancelled:
            return "The repair was cancelled: " + std::to_string(checked) + " files checked, " +
                   std::to_string(removed) + " removed, " + std::to_string(refetched) +
                   " fetched again.";
        default:
            break;
    }
    std::string text = std::to_string(checked) + " cached files checked of " +
                       std::to_string(listed) + " resources; " + std::to_string(removed) +
                       " damaged files removed, " + std::to_string(refetched) + " fetched again";
    if (fetchFailed > 0) {
        text += ", " + std::to_string(fetchFailed) +
                " could not be fetched (the game fetches them when it needs them)";
    }
    text += ".";
    if (removed == 0) {
        text += " The cache is in order.";
    }
    return text;
}

CacheRepairSettings CacheRepair::SettingsOf(const LauncherApp& app) {
    const LauncherConfig& config = app.GetConfig();
    return {app.GetResourceDirectory(), config.hashdicttxt, config.swf, app.GetCdnBase()};
}

CacheRepair::CacheRepair(CacheRepairSettings settings)
    : settings(std::move(settings)), fetches(std::make_shared<Fetches>()) {}

CacheRepair::~CacheRepair() {
    // Cancelling first lets Run stop at its next progress update or wake from its wait for a
    // fetch, so the join below can return.
    Cancel();
    if (worker.joinable()) {
        worker.join();
    }
}

void CacheRepair::Start(std::function<void()> callback) {
    onChange = std::move(callback);
    // The thread captures this, so the object must outlive it until the destructor joins; a second
    // Start would assign to a joinable std::thread, which terminates.
    worker = std::thread([this] { Run(); });
}

void CacheRepair::Cancel() {
    {
        std::lock_guard guard(mutex);
        cancelled = true;
    }
    // The two locks are taken one after the other, never nested: cancelled stops the checking
    // loop, and abandoned wakes the wait for fetches.
    std::lock_guard guard(fetches->mutex);
    fetches->abandoned = true;
    fetches->ended.notify_all();
}

CacheRepairProgress CacheRepair::Progress() const {
    std::lock_guard guard(mutex);
    return progress;
}

std::vector<CacheRepair::Outcome> CacheRepair::Outcomes() const {
    std::vector<Outcome> sorted;
    {
        std::lock_guard guard(mutex);
        // Copied under the lock and sorted outside it, so the worker is held up only for the copy;
        // the stored outcomes stay in completion order.
        sorted = outcomes;
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const Outcome& a, const Outcome& b) { return a.name < b.name; });
    return sorted;
}

void CacheRepair::Changed(bool always) {
    const int64_t now = NowMs();
    // Calls that are not forced reach onChange at most once every kShowEveryMs; a forced call
    // always goes through and restarts the interval.
    if (!always && now - lastChangeMs < kShowEveryMs) {
        return;
    }
    lastChangeMs = now;
    if (onChange) {
        onChange();
    }
}

void CacheRepair::Run() {
    // Every progress change is also a cancellation check: it returns false once Cancel has run.
    auto update = [this](auto change) {
        std::lock_guard guard(mutex);
        change(progress);
        return !cancelled;
    };
    auto finish = [&](CacheRepairProgress::Phase phase) {
        update([&](CacheRepairProgress& p) { p.phase = phase; });
        // Progress takes the mutex again, so it is read only after update has released it.
        const CacheRepairProgress done = Progress();
        ostlib::Log(ostlib::LogLevel::kInfo, "{}", done.Summary());
        Changed(true);
    };

    HashDictionary dictionary;
    if (!dictionary.LoadDictionary(settings.resourceDirectory /
                                   PathFromUtf8(settings.hashdicttxt))) {
        // A dictionary that does not load ends the run before any file is read or removed.
        finish(CacheRepairProgress::Phase::kNoDictionary);
        return;
    }
    // The main movie lies as it was published, its head not scrambled; the dictionary is the
    // repair's measure.
    struct Listed {
        std::string name;
        int32_t checksum;
        bool scrambled;
    };
    std::vector<Listed> names;
    dictionary.ForEach([&](std::string_view name, int32_t checksum) {
        // The dictionary's own entry is left out; every other name counts as scrambled except the
        // main movie's.
        if (name != settings.hashdicttxt) {
            names.push_back({std::string(name), checksum, name != settings.swf});
        }
    });
    // removed later holds indices into this vector, so it must not change after this sort.
    std::sort(names.begin(), names.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    update([&](CacheRepairProgress& p) { p.listed = names.size(); });
    Changed(true);

    ContentCrcCache& crcCache = ContentCrcCache::Instance();
    std::vector<size_t> removed;
    for (size_t i = 0; i < names.size(); ++i) {
        std::optional<fs::path> path = CachedPath(settings.resourceDirectory, names[i].name);
        bool checked = false;
        bool wrong = false;
        std::error_code error;
        // symlink_status does not follow a final link, so a link, a directory or a missing file
        // leaves checked false and counts only as examined.
        if (path && fs::is_regular_file(fs::symlink_status(*path, error))) {
            // Read again whatever is remembered: a disk keeps a file's stamp when it damages it.
            crcCache.Forget(*path);
            checked = true;
            wrong = !FileMatchesChecksum(*path, names[i].checksum, names[i].scrambled);
            if (wrong) {
                crcCache.Forget(*path);
                fs::remove(*path, error);
                if (error) {
                    ostlib::LogError(error.value(), "repair: cannot remove {}", *path);
                    // A file that cannot be removed is neither counted as removed nor queued for a
                    // fetch.
                    wrong = false;
                } else {
                    ostlib::Log(ostlib::LogLevel::kInfo, "repair: removed {}", names[i].name);
                    removed.push_back(i);
                }
            }
        }
        const bool goOn = update([&](CacheRepairProgress& p) {
            ++p.examined;
            p.checked += checked ? 1 : 0;
            p.removed += wrong ? 1 : 0;
        });
        // Cancellation is seen only between files, after the current file's counts are recorded.
        if (!goOn) {
            finish(CacheRepairProgress::Phase::kCancelled);
            return;
        }
        Changed(false);
    }

    // Fetched again through the HTTP client, a few at once, each checked against the
    // dictionary by the client before it is kept.
    update([&](CacheRepairProgress& p) { p.phase = CacheRepairProgress::Phase::kFetching; });
    Changed(true);
    // With an empty contentBase, http stays null and every removed file goes through fail below,
    // counting as fetchFailed.
    CCurlHttpClient* http = settings.contentBase.empty() ? nullptr : CCurlHttpClient::GetInstance();
    size_t next = 0;
    size_t running = 0;
    auto fail = [&](const std::string& name) {
        update([](CacheRepairProgress& p) { ++p.fetchFailed; });
        std::lock_guard guard(mutex);
        outcomes.push_back({name, false});
    };
    // The outer loop runs while requests remain to be sent or answers to be awaited; the inner
    // loop tops up to kParallelFetches. E.g. with 5 removed, 2 are sent, and each completion lets
    // one more go.
    while (next < removed.size() || running > 0) {
        while (next < removed.size() && running < kParallelFetches) {
            const Listed& listed = names[removed[next]];
            // Only names for which CachedPath gave a path were removed, so it is dereferenced here
            // without a check.
            const fs::path target = *CachedPath(settings.resourceDirectory, listed.name);
            auto request = std::make_unique<CCurlHttpRequest>();
            request->method = HttpMethod::kGet;
            request->url = settings.contentBase + EncodeUrlPath(listed.name);
            request->completeOnWorker = true;
            request->bodyFile = FetchPath(target);
            // A resource is put in place by the client, its head scrambled as the cache holds
            // it; the movie, which lies as published, is put in place here.
            request->saveToFile = listed.scrambled;
            if (listed.scrambled) {
                request->targetPath = target;
            }
            request->expectedChecksum = listed.checksum;
            request->checksumKind = ChecksumKindOf(PathFromUtf8(listed.name));
            // The ticket carries next, the position in removed, which is how a completion is
            // matched back to its name.
            auto* ticket = new Fetches::Ticket{fetches, next};
            request->userData = ticket;
            request->onComplete = &Fetches::OnComplete;
            ++next;
            // When the request cannot be handed over, the ticket is deleted here and the file
            // counts as failed without raising running.
            if (http == nullptr || http->AddRequest(request) != 0) {
                delete ticket;
                fail(listed.name);
                continue;
            }
            ++running;
        }
        // Reached when every remaining request was refused, leaving nothing to wait for.
        if (running == 0) {
            break;
        }
        Fetches::Ended ended;
        bool abandoned = false;
        {
            std::unique_lock lock(fetches->mutex);
            // The predicate also covers completions that were queued before the wait began.
            fetches->ended.wait(lock,
                                [&] { return fetches->abandoned || !fetches->results.empty(); });
            abandoned = fetches->abandoned;
            if (!abandoned) {
                ended = fetches->results.front();
                fetches->results.pop_front();
            }
        }
        // Fetches still running are left to OnComplete, which removes their scratch files once it
        // sees abandoned.
        if (abandoned) {
            finish(CacheRepairProgress::Phase::kCancelled);
            return;
        }
        --running;
        const Listed& listed = names[removed[ended.index]];
        const fs::path target = *CachedPath(settings.resourceDirectory, listed.name);
        const fs::path fetched = FetchPath(target);
        // Scrambled files were put in place by the client, so their success is enough; only the
        // unscrambled movie is renamed into place here.
        bool placed =
            ended.succeeded && (listed.scrambled || !platform::RenameReplacing(fetched, target));
        if (!listed.scrambled) {
            // Forgotten so the check below reads the renamed movie rather than a remembered
            // checksum.
            crcCache.Forget(target);
        }
        std::error_code ignored;
        // The scratch file is removed whatever happened; after a rename it is already gone, and
        // the error is ignored.
        fs::remove(fetched, ignored);
        // The placed file is read again against the dictionary, so a fetch reported as good whose
        // file is wrong still counts as failed.
        placed = placed && FileMatchesChecksum(target, listed.checksum, listed.scrambled);
        if (!placed) {
            ostlib::Log(ostlib::LogLevel::kError, "repair: {} could not be fetched again",
                        listed.name);
        }
        update([&](CacheRepairProgress& p) { ++(placed ? p.refetched : p.fetchFailed); });
        {
            std::lock_guard guard(mutex);
            outcomes.push_back({listed.name, placed});
        }
        Changed(false);
    }
    // Reached also when nothing was removed or every fetch was refused; Repaired then depends only
    // on fetchFailed.
    finish(CacheRepairProgress::Phase::kFinished);
}

}  // namespace launcher
