#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/FrontEnd.h"
#include "net/HttpRequest.h"
#include "update/SelfUpdater.h"

namespace launcher {

// The application object: the hub of the application's HTTP traffic and the owner of the
// self-updater.
//
// Every request of the update flow and of the self-updater goes out through SubmitRequest and
// comes back through OnHttpComplete, on whichever thread dispatches the HTTP client's
// responses. The HTTP client must be shut down before the application is destroyed.
class LauncherApp {
public:
    // The update window's receiver of every answer that is not the self-updater's:
    // (kind, HTTP status or 0, body, body length, request URL).
    using UpdateResponseHandler = std::function<void(int kind, int statusCode, const uint8_t* body,
                                                     size_t length, const std::string& url)>;

    LauncherApp() = default;
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    // Sends a GET of the kind to the process-wide HTTP client; the answer comes back through
    // OnHttpComplete. A request the client refuses (not running) is dropped.
    void SubmitRequest(int kind, const std::string& url, bool completeOnWorker, bool saveToFile);

    // The completion of every application request: the self-updater's kinds go to the
    // self-updater, every other kind to the update response handler, each when it exists.
    void OnHttpComplete(const CCurlHttpResponse* response);

    // The front end that runs now, or null. Once this returns, no call to the old front end is
    // in progress.
    void SetFrontEnd(FrontEnd* frontEnd);

    // Registers the update window's handler (an empty function removes it). It is called on the
    // dispatching thread, one call at a time; once this returns, no call to the old handler is
    // in progress. The handler must not call SetUpdateResponseHandler.
    void SetUpdateResponseHandler(UpdateResponseHandler handler);

    // Creates the self-updater and sends its version request; nothing when one exists.
    void StartSelfUpdater(const SelfUpdaterSettings& settings);

    // The self-updater has written the update script: it is to run at exit.
    void SetRunUpdateBatch(const std::filesystem::path& script);

    // At exit: starts the update script detached when one was set, at most once per run. True
    // when it was started.
    bool RunUpdateBatch();

private:
    static void CompleteRequest(void* userData, CCurlHttpResponse* response);
    // The self-updater's script is written: run it at exit and end the running loop.
    void OnUpdateReady(const std::filesystem::path& script);

    std::mutex mutex;  // guards the members below; held while calling the front end only
    std::shared_ptr<SelfUpdater> selfUpdater;
    FrontEnd* frontEnd = nullptr;
    bool runUpdateBatch = false;
    std::filesystem::path updateScript;

    std::mutex handlerMutex;  // held while the handler runs
    UpdateResponseHandler updateResponseHandler;
};

}  // namespace launcher
