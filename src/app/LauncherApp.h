#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "app/GuardedTarget.h"
#include "app/ResourceServerControl.h"
#include "app/UpdateFlow.h"
#include "config/AssetArchive.h"
#include "config/LauncherConfig.h"
#include "update/RequestKind.h"

namespace launcher {

class CCurlHttpResponse;
class SelfUpdater;
struct SelfUpdaterSettings;

// The application object: start-up and shut-down, the configuration, the texts handed from
// one window to the next, the hub of the application's HTTP traffic and the owner of the
// self-updater and the update flow.
//
//   LauncherApp app;
//   app.InitInstance(frontEnd, arguments);  // the whole run: start-up, then the windows
//   app.ExitInstance();                     // tear-down, the update script
//
// Every request of the update flow and of the self-updater goes out through SubmitRequest and
// comes back through OnHttpComplete, on whichever thread dispatches the HTTP client's
// responses. The HTTP client must be shut down before the application is destroyed.
class LauncherApp {
public:
    // The update window's receiver of every answer that is not the self-updater's:
    // (kind, HTTP status or 0, whether the transfer completed without error with status 200,
    // body and its length in memory, the file of a download into one (else null), request URL,
    // why it failed).
    using UpdateResponseHandler = std::function<void(
        RequestKind kind, int statusCode, bool succeeded, const uint8_t* body, size_t length,
        const DownloadedFile* file, const std::string& url, TransferFailure failure)>;

    // With the process's resource server, or another one.
    LauncherApp() : LauncherApp(ProcessResourceServer()) {}
    explicit LauncherApp(ResourceServerControl& server) : server(server) {}
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    // The whole run on the main thread: deletes the leftovers of an earlier self-update, loads
    // the appended archive and its configuration, applies the desktop integration, prepares the
    // resource directory (starting the HTTP client), starts the self-updater, then shows what
    // the configuration and the command line (arguments[0] is the program) ask for through the
    // front end, which stays the application's front end until ExitInstance. False when the
    // start-up failed; its message has been shown.
    bool InitInstance(FrontEnd& frontEnd, const std::vector<std::string>& arguments);
    // Tear-down, also after a failed start-up: the update flow, the self-updater, the resource
    // server and the HTTP client, in this order; then the update script when the self-updater
    // asked for it. True when the script was started.
    bool ExitInstance();

    // The windows in their order, through the front end (SetFrontEnd): with a game address, the
    // update and then the game; otherwise the opening movie (when the skin has one), the launcher
    // window, and with the game address it found, the update and the game. A window opens only
    // while no quit was requested. InitInstance runs it once the start-up has succeeded.
    void RunWindows(const std::string& gameAddress);

    // The update window, then the game window when the update succeeded; standard output then
    // says where the game's resources are served. Answers the result of the last window shown.
    int RunUpdateAndGame();

    // Ends the window that runs now and the run: no further window opens. Any thread.
    void RequestQuit();
    bool QuitRequested() const;

    // Shows a message box of the application (captioned with the program's name) through the
    // front end; main thread only.
    void ShowMessage(const std::string& text);

    // The content server's base URL: at most 259 bytes of url, made to end in "/" (a final
    // backslash becomes "/"), and handed to the resource server. A url shorter than 2 bytes
    // shows "cdn address is nill" and changes nothing.
    void SetCdnBase(const std::string& url);
    std::string GetCdnBase() const;
    void SetGameUrl(const std::string& url);
    std::string GetGameUrl() const;
    void SetFlashVars(const std::string& flashVars);
    std::string GetFlashVars() const;
    // The update succeeded: the game window opens after the update window.
    void SetOpenGameAfterUpdate();
    // The program was started with "/autorun"; the launcher windows start hidden then.
    void SetAutorun(bool autorun);
    bool IsAutorun() const;

    // Known once InitInstance has loaded them.
    const LauncherConfig& GetConfig() const { return config; }
    // The bytes of "config/main1.png", the launcher window's background.
    const std::vector<unsigned char>& GetBackgroundImage() const { return backgroundImage; }
    // The launcher's folder (or the desktop folder's parent), "spid" and a final separator.
    std::filesystem::path GetResourceDirectory() const;

    // Sends a GET of the kind to the process-wide HTTP client; the answer comes back through
    // OnHttpComplete. A request the client refuses (not running) is dropped. With a bodyFile,
    // the body goes into that file as it arrives, and a download cut off resumes from it (see
    // CCurlHttpRequest::bodyFile and resume); with a progress record, the transfer keeps it
    // current; a headerLine ("Name: value") goes with the request.
    void SubmitRequest(RequestKind kind, const std::string& url, bool completeOnWorker,
                       bool saveToFile, const std::filesystem::path& bodyFile = {},
                       std::shared_ptr<TransferProgress> progress = nullptr,
                       const std::string& headerLine = {});

    // The completion of every application request: the self-updater's kinds go to the
    // self-updater, every other kind to the update response handler, each when it exists.
    void OnHttpComplete(const CCurlHttpResponse* response);

    // The front end that runs now, or null; set on the main thread. Once this returns, no call
    // of the old front end on another thread is in progress. No lock is held while the front
    // end runs.
    void SetFrontEnd(FrontEnd* frontEnd);

    // Registers the update window's handler (an empty function removes it). It is called on the
    // dispatching thread with no lock held, so it may show a message box; once this returns, no
    // call to the old handler on another thread is in progress.
    void SetUpdateResponseHandler(UpdateResponseHandler handler);

    // Opens the skin appended to launcherFile and loads its configuration and the launcher
    // window's background; failures are shown through presenter, which must outlive the
    // archive. InitInstance does this for the launcher's own file.
    bool LoadSkin(const std::filesystem::path& launcherFile, MessagePresenter& presenter);

    // The skin appended to the launcher, open once InitInstance has loaded it (the windows read
    // their pictures from it); null before. Main thread only.
    AssetArchive* GetArchive() const { return archive.get(); }
    // The launcher's own file.
    const std::filesystem::path& GetLauncherPath() const { return launcherPath; }

    // Creates the self-updater and sends its version request; nothing when one exists.
    void StartSelfUpdater(const SelfUpdaterSettings& settings);
    // The arguments a launcher update starts the new launcher with (UTF-8; none by default).
    // Before InitInstance.
    void SetRestartArguments(std::vector<std::string> arguments) {
        restartArguments = std::move(arguments);
    }

    // The self-updater has written the update script: it is to run at exit.
    void SetRunUpdateBatch(const std::filesystem::path& script);

    // At exit: starts the update script detached when one was set, at most once per run. True
    // when it was started.
    bool RunUpdateBatch();

    // Starts a new process of the launcher, with no arguments (the game window's relaunch);
    // a failure is logged.
    void StartLauncherAgain() const;

private:
    // Starts the HTTP client, then creates the resource directory.
    void PrepareResourceDirectory();
    static void CompleteRequest(void* userData, CCurlHttpResponse* response);
    // The self-updater's script is written: run it at exit and end the running loop.
    void OnUpdateReady(const std::filesystem::path& script);

    ResourceServerControl& server;
    // Set by InitInstance on the main thread, read only afterwards.
    std::filesystem::path launcherPath;
    std::unique_ptr<AssetArchive> archive;
    LauncherConfig config;
    std::vector<unsigned char> backgroundImage;
    std::filesystem::path resourceDirectory;
    // Main thread only.
    std::unique_ptr<UpdateFlow> updateFlow;

    GuardedTarget<FrontEnd*> frontEnd;
    std::atomic<bool> quitRequested{false};
    GuardedTarget<UpdateResponseHandler> updateResponseHandler;

    mutable std::mutex mutex;  // guards the members below; never held while calling out
    std::shared_ptr<SelfUpdater> selfUpdater;
    bool runUpdateBatch = false;
    std::filesystem::path updateScript;
    std::string gameUrl;
    std::string flashVars;
    std::string cdnBase;
    bool openGameAfterUpdate = false;
    bool autorun = false;
    std::vector<std::string> restartArguments;
};

}  // namespace launcher
