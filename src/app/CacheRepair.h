#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

class LauncherApp;

// What the repair looks at: the resource directory with its dictionary, and where the content
// server publishes the resources.
struct CacheRepairSettings {
    std::filesystem::path resourceDirectory;
    std::string hashdicttxt;  // the dictionary's name in the resource directory
    std::string swf;          // the main movie's, which lies unscrambled
    std::string contentBase;  // ends in "/"; empty: what is removed is not fetched again
};

// How far a repair has come.
struct CacheRepairProgress {
    enum class Phase {
        kChecking,
        kFetching,
        kFinished,
        kNoDictionary,  // the dictionary could not be read whole: nothing was touched
        kCancelled,
    };
    Phase phase = Phase::kChecking;
    size_t listed = 0;     // resources the dictionary lists (the dictionary itself aside)
    size_t examined = 0;   // of those looked at so far
    size_t checked = 0;    // cached files checked against their checksum
    size_t removed = 0;    // cached files whose checksum was wrong, removed
    size_t refetched = 0;  // removed files fetched again and current now
    size_t fetchFailed = 0;

    // How far the work of the present phase has come, 0 .. kPermille.
    static constexpr int kPermille = 1000;
    int Permille() const;

    bool Done() const { return phase != Phase::kChecking && phase != Phase::kFetching; }
    // True when the cache holds no wrong file and everything removed is back.
    bool Repaired() const { return phase == Phase::kFinished && fetchFailed == 0; }
    // One line: what the repair does now and the counts so far.
    std::string Text() const;
    // The lines said at the end.
    std::string Summary() const;
};

// Checks every cached resource that the dictionary in the resource directory lists against its
// checksum, reading each file whole (a remembered checksum is not trusted: the fault may lie on
// the disk), removes the files that are wrong and fetches them again from the content server,
// each into a file of its own beside its place that is checked and then renamed into place.
// Files that are not cached stay uncached. The main movie is checked as it lies (unscrambled)
// when the dictionary lists it; the dictionary itself is the measure, checked by the update. A
// resource the game fetches meanwhile is written as ever; the repair only removes what it found
// wrong.
//
// The work runs on a thread of its own from Start; Progress may be read from any thread, and
// onChange is called on the repair's thread after changes (at most every few hundred
// milliseconds, and once when it is done). The HTTP client must run until the repair is done or
// destroyed. Destroying it cancels it and waits for its thread.
class CacheRepair {
public:
    // The question a front end asks before it starts a repair.
    static constexpr const char* kQuestion =
        "Check the game's files in the cache and fetch damaged ones again? The game goes on "
        "meanwhile.";
    // How often a front end shows the progress.
    static constexpr int kShowEveryMs = 250;

    // The application's resource directory, dictionary and content server.
    static CacheRepairSettings SettingsOf(const LauncherApp& app);

    explicit CacheRepair(CacheRepairSettings settings);
    ~CacheRepair();
    CacheRepair(const CacheRepair&) = delete;
    CacheRepair& operator=(const CacheRepair&) = delete;

    // Downloads of removed files at once, at most.
    static constexpr size_t kParallelFetches = 2;

    void Start(std::function<void()> onChange);
    void Cancel();
    CacheRepairProgress Progress() const;

    // A removed file: its name (as the dictionary has it) and whether it was fetched again.
    struct Outcome {
        std::string name;
        bool fetched = false;
    };
    // The removed files whose fetch has ended, by name.
    std::vector<Outcome> Outcomes() const;

    // A fetch ended (called by the HTTP client's completion); public for it only.
    struct Fetches;

private:
    void Run();
    void Changed(bool always);

    const CacheRepairSettings settings;
    std::function<void()> onChange;
    std::shared_ptr<Fetches> fetches;
    mutable std::mutex mutex;  // guards progress, outcomes and cancelled
    CacheRepairProgress progress;
    std::vector<Outcome> outcomes;
    bool cancelled = false;
    int64_t lastChangeMs = 0;
    std::thread worker;
};

}  // namespace launcher
