/*
 * Implements the application object. InitInstance runs start-up in a fixed order, then RunWindows
 * leads the front end through the opening movie, the launcher window, the update window and the
 * game window. Every HTTP request is built in SubmitRequest with this object as userData and
 * CompleteRequest as callback. OnHttpComplete then routes each answer by its tag to the
 * self-updater or to the registered update response handler. Texts handed between windows and the
 * self-updater's state sit behind one mutex that is released before any call out. When the
 * self-updater's script is ready, OnUpdateReady records it and requests quit, and ExitInstance
 * starts it after the tear-down.
 */
#include "app/LauncherApp.h"

#include <SimpleIni.h>

#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "app/DesktopIntegration.h"
#include "app/Startup.h"
#include "config/PackagedLauncher.h"
#include "config/TextConversion.h"
#include "net/CurlHttpClient.h"
#include "net/HttpRequest.h"
#include "platform/Desktop.h"
#include "platform/ExecutablePath.h"
#include "platform/Process.h"
#include "support/Log.h"
#include "support/SafeText.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/SelfUpdater.h"
#include "update/UpdateScript.h"

namespace launcher {
namespace {

// How long a GET of the kind may take: the files are downloads, the texts short answers.
TransferKind TransferKindOf(RequestKind kind) {
    // Any kind not listed here, the self-updater's text answers among them, gets the short-answer
    // limits.
    switch (kind) {
        case RequestKind::HashDictZip:
        case RequestKind::GameSwf:
        case RequestKind::NewLauncher:
            return TransferKind::kDownload;
        default:
            return TransferKind::kShortAnswer;
    }
}

constexpr const char* kBackupName = "Launcher_back_up.exe";
// Longest content base URL taken, in bytes.
constexpr size_t kMaxCdnBaseBytes = 259;

// The update scripts a self-update may have left, of either kind.
std::vector<std::filesystem::path> UpdateScriptNames() {
    // Both kinds are listed on every platform, so leftovers of either kind are deleted.
    return {UpdateScriptName(platform::ScriptKind::kBatch),
            UpdateScriptName(platform::ScriptKind::kShell)};
}

}  // namespace

bool LauncherApp::InitInstance(FrontEnd& newFrontEnd, const std::vector<std::string>& arguments) {
    // The front end is set first, so that ShowMessage and RequestQuit already reach it during
    // start-up.
    SetFrontEnd(&newFrontEnd);
    // Started by a self-update's batch file, the launcher would otherwise keep its lowest priority.
    platform::LeaveIdlePriority();
    launcherPath = platform::ExecutablePath();
    const std::filesystem::path executableFolder = launcherPath.parent_path();
    std::vector<std::filesystem::path> leftovers = UpdateScriptNames();
    // The backup only ever lies beside the launcher. The scripts are also looked for in the
    // resource directory below, once that directory is known.
    leftovers.insert(leftovers.begin(), kBackupName);
    DeleteLeftovers(executableFolder, leftovers);

    if (!LoadSkin(launcherPath, newFrontEnd)) {
        return false;
    }
    // This needs the configuration, so it must follow LoadSkin.
    SetChecksumSuffixes(TextToWide(config.suffix.c_str(), true));
    if (!ApplyDesktopIntegration(config, launcherPath, newFrontEnd)) {
        return false;
    }
    // This must come before the self-updater is created: its settings take resourceDirectory, and
    // its requests need the started HTTP client.
    PrepareResourceDirectory();
    DeleteLeftovers(resourceDirectory, UpdateScriptNames());
    SelfUpdaterSettings updaterSettings =
        SelfUpdaterSettings::From(config, resourceDirectory, launcherPath);
    // These are whatever SetRestartArguments stored before InitInstance.
    updaterSettings.restartArguments = restartArguments;
    StartSelfUpdater(updaterSettings);

    const StartupChoice choice = ChooseStartup(config.firstUrl, arguments);
    // Autorun is stored before any window opens, so the windows can read it through IsAutorun.
    SetAutorun(choice.autorun);
    RunWindows(choice.gameAddress);
    return true;
}

void LauncherApp::RunWindows(const std::string& firstGameAddress) {
    FrontEnd* shown = frontEnd.Get();
    if (shown == nullptr) {
        return;
    }
    std::string gameAddress = firstGameAddress;
    if (gameAddress.empty()) {
        // With the opening movie configured, any end other than a switch to the launcher window
        // ends the run.
        if (config.BoPlaySwf.IsSet() &&
            shown->RunFlashFrontEnd(*this) != FrontEnd::OpeningEnd::kLauncherWindow) {
            return;
        }
        if (QuitRequested()) {
            return;
        }
        // The launcher window and its web areas are gone before the update starts.
        std::optional<std::string> found = shown->RunLauncherWindow(*this);
        // No address means the launcher window closed without choosing a game.
        if (!found || QuitRequested()) {
            return;
        }
        gameAddress = std::move(*found);
    }
    SetGameUrl(gameAddress);
    RunUpdateAndGame();
}

bool LauncherApp::LoadSkin(const std::filesystem::path& launcherFile, MessagePresenter& presenter) {
    // A second call replaces the archive. The presenter is held by reference and must outlive it.
    archive = std::make_unique<AssetArchive>(presenter);
    CSimpleIniA document;
    // Short-circuit evaluation: the configuration is not read when the archive cannot be opened.
    return archive->OpenAppendedArchive(launcherFile) &&
           launcher::LoadSkin(*archive, presenter, document, config, &backgroundImage);
}

void LauncherApp::PrepareResourceDirectory() {
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    // A failed start is only logged, and start-up goes on.
    if (client == nullptr || !client->Start()) {
        ostlib::Log(ostlib::LogLevel::kError, "start-up: the HTTP client cannot start");
    }
    const std::filesystem::path base =
        ResourceBaseFolder(launcherPath.parent_path(), platform::DesktopFolder());
    // The trailing empty element adds a final separator, giving base/spid/.
    resourceDirectory = base / PathFromUtf8(config.spid) / "";
    std::error_code error;
    // The error_code overload reports failure without throwing; the result is not checked.
    std::filesystem::create_directories(resourceDirectory, error);
}

bool LauncherApp::ExitInstance() {
    // The update flow goes first because its callbacks use this object and the HTTP client. The
    // self-updater is cleared under the lock with which OnHttpComplete copies it. A response being
    // handled keeps its own copy alive.
    updateFlow.reset();
    {
        std::lock_guard guard(mutex);
        selfUpdater.reset();
    }
    server.StopServer();
    CCurlHttpClient::Shutdown();
    // The script starts only after the server and the HTTP client have stopped.
    const bool started = RunUpdateBatch();
    SetFrontEnd(nullptr);
    return started;
}

int LauncherApp::RunUpdateAndGame() {
    FrontEnd* shown = frontEnd.Get();
    if (shown == nullptr) {
        return FrontEnd::kNoWindow;
    }
    // The flow is created once and reused if RunUpdateAndGame runs again.
    if (!updateFlow) {
        updateFlow = std::make_unique<UpdateFlow>(
            *this, server, UpdateFlowSettings::From(config, resourceDirectory, launcherPath),
            [this](RequestKind kind, const std::string& url, const std::filesystem::path& file,
                   std::shared_ptr<TransferProgress> progress) {
                SubmitRequest(kind, url, false, false, file, std::move(progress));
            },
            [] {
                if (CCurlHttpClient* client = CCurlHttpClient::GetInstance()) {
                    client->DispatchResponses();
                }
            });
    }
    updateFlow->SetGameUrl(GetGameUrl());
    // The flow takes the HTTP client's answers on the front end's thread as soon as they are
    // ready, besides its timer.
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    ReadyListenerId readyListener = ReadyListenerId::kNone;
    if (client != nullptr) {
        // The listener runs on the client's thread and only posts to the front end's thread. The
        // posted task checks updateFlow again, because it may run after ExitInstance has reset it.
        readyListener = client->AddResponseReadyListener([this, shown] {
            shown->Post([this] {
                if (updateFlow) {
                    updateFlow->OnResponsesReady();
                }
            });
        });
    }
    const int result = shown->RunUpdateWindow(*updateFlow);
    if (client != nullptr) {
        // The listener is removed once the window returns, so no posts outlive this window.
        client->RemoveResponseReadyListener(readyListener);
    }
    {
        std::lock_guard guard(mutex);
        // SetOpenGameAfterUpdate sets this flag; without it, the update window's result is the
        // answer.
        if (!openGameAfterUpdate) {
            return result;
        }
    }
    ostlib::Log(ostlib::LogLevel::kInfo, "serving the game's resources on 127.0.0.1:{}",
                updateFlow->Port());
    shown->AnnounceServing(updateFlow->Port(), updateFlow->MaskedGameUrl());
    return shown->RunGameWindow(*this, updateFlow->Port());
}

void LauncherApp::RequestQuit() {
    // The flag is set before the front end is told, so the QuitRequested checks in RunWindows see
    // it.
    quitRequested = true;
    frontEnd.Invoke([](FrontEnd* shown) { shown->RequestQuit(); });
}

bool LauncherApp::QuitRequested() const {
    return quitRequested;
}

void LauncherApp::ShowMessage(const std::string& text) {
    // The caption is the file name without its extension: "Launcher" for Launcher.exe.
    const std::string caption = PathToUtf8(launcherPath.stem());
    frontEnd.Invoke([&](FrontEnd* shown) { shown->ShowMessage(text, caption); });
}

void LauncherApp::SetCdnBase(const std::string& url) {
    std::string base = url.substr(0, kMaxCdnBaseBytes);
    if (base.size() < 2) {
        ShowMessage("cdn address is nill");
        return;
    }
    if (base.back() == '\\') {
        base.back() = '/';
    } else if (base.back() != '/') {
        base += '/';
    }
    {
        std::lock_guard guard(mutex);
        // The lock is released before the resource server is called, keeping the rule that the
        // mutex is never held while calling out.
        cdnBase = base;
    }
    server.SetContentBaseUrl(base);
}

std::string LauncherApp::GetCdnBase() const {
    std::lock_guard guard(mutex);
    return cdnBase;
}

void LauncherApp::SetGameUrl(const std::string& url) {
    // Its query carries the player's login ticket.
    ostlib::AddQuerySecrets(url);
    std::lock_guard guard(mutex);
    gameUrl = url;
}

std::string LauncherApp::GetGameUrl() const {
    std::lock_guard guard(mutex);
    return gameUrl;
}

void LauncherApp::SetFlashVars(const std::string& value) {
    // The game's variables ("name=value&...") carry its session as the game address does.
    ostlib::AddQuerySecrets(value);
    std::lock_guard guard(mutex);
    flashVars = value;
}

std::string LauncherApp::GetFlashVars() const {
    std::lock_guard guard(mutex);
    return flashVars;
}

void LauncherApp::SetOpenGameAfterUpdate() {
    std::lock_guard guard(mutex);
    openGameAfterUpdate = true;
}

void LauncherApp::SetAutorun(bool value) {
    std::lock_guard guard(mutex);
    autorun = value;
}

bool LauncherApp::IsAutorun() const {
    std::lock_guard guard(mutex);
    return autorun;
}

std::filesystem::path LauncherApp::GetResourceDirectory() const {
    // No lock is taken, because PrepareResourceDirectory sets the path once during InitInstance.
    return resourceDirectory;
}

void LauncherApp::SubmitRequest(RequestKind kind, const std::string& url, bool completeOnWorker,
                                bool saveToFile, const std::filesystem::path& bodyFile,
                                std::shared_ptr<TransferProgress> progress,
                                const std::string& headerLine) {
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    if (client == nullptr) {
        return;
    }
    auto request = std::make_unique<CCurlHttpRequest>();
    request->url = url;
    request->method = HttpMethod::kGet;
    request->transferKind = TransferKindOf(kind);
    // The tag carries the kind to OnHttpComplete, and userData carries this object to
    // CompleteRequest.
    request->tag = static_cast<int>(kind);
    request->userData = this;
    request->onComplete = &LauncherApp::CompleteRequest;
    request->completeOnWorker = completeOnWorker;
    request->saveToFile = saveToFile;
    request->bodyFile = bodyFile;
    // A download into a file that is cut off goes on from where it stopped next time.
    request->resume = !bodyFile.empty();
    request->progress = std::move(progress);
    if (!headerLine.empty()) {
        request->headers.push_back(headerLine);
    }
    client->AddRequest(request);
}

void LauncherApp::CompleteRequest(void* userData, CCurlHttpResponse* response) {
    // This is a static trampoline for the client's C-style callback; userData is always this
    // object, set in SubmitRequest.
    static_cast<LauncherApp*>(userData)->OnHttpComplete(response);
}

void LauncherApp::OnHttpComplete(const CCurlHttpResponse* response) {
    if (response == nullptr || !response->request) {
        return;
    }
    const auto kind = static_cast<RequestKind>(response->request->tag);
    const uint8_t* body = response->body.data();
    const size_t length = response->body.size();
    if (IsSelfUpdateKind(kind)) {
        // The pointer is copied under the lock and used after the lock is released. ExitInstance
        // cannot destroy the updater during OnResponse, and OnResponse may call back into methods
        // that take the lock.
        std::shared_ptr<SelfUpdater> updater;
        {
            std::lock_guard guard(mutex);
            updater = selfUpdater;
        }
        if (updater) {
            updater->OnResponse(kind, response->statusCode, reinterpret_cast<const char*>(body),
                                length, {response->entityTag, response->lastModified});
        }
        return;
    }
    const std::string url = response->request->url;
    std::optional<DownloadedFile> file;
    // File details are reported only for downloads into a file.
    if (!response->request->bodyFile.empty()) {
        file = DownloadedFile{response->request->bodyFile, response->bodyFileLength,
                              response->bodyFileCrc};
    }
    // body and file point to data owned by the response and by this frame, so they are valid only
    // during the handler call.
    updateResponseHandler.Invoke([&](const UpdateResponseHandler& handler) {
        handler(kind, response->statusCode, response->succeeded, body, length,
                file ? &*file : nullptr, url, response->failure);
    });
}

void LauncherApp::SetFrontEnd(FrontEnd* newFrontEnd) {
    frontEnd.Replace(newFrontEnd);
}

void LauncherApp::SetUpdateResponseHandler(UpdateResponseHandler handler) {
    updateResponseHandler.Replace(std::move(handler));
}

void LauncherApp::StartSelfUpdater(const SelfUpdaterSettings& settings) {
    std::shared_ptr<SelfUpdater> updater;
    {
        std::lock_guard guard(mutex);
        // A second call does nothing, so only one version check runs per updater.
        if (selfUpdater) {
            return;
        }
        selfUpdater = std::make_shared<SelfUpdater>(
            settings,
            [this](RequestKind kind, const std::string& url, const std::string& condition) {
                SubmitRequest(kind, url, false, false, {}, nullptr, condition);
            },
            [this](const std::filesystem::path& script) { OnUpdateReady(script); });
        updater = selfUpdater;
    }
    // CheckVersion runs outside the lock. Its callbacks submit requests and may reach
    // SetRunUpdateBatch, which takes the same mutex.
    updater->CheckVersion();
}

void LauncherApp::SetRunUpdateBatch(const std::filesystem::path& script) {
    std::lock_guard guard(mutex);
    runUpdateBatch = true;
    updateScript = script;
}

void LauncherApp::StartLauncherAgain() const {
    // The relaunch passes no arguments and runs at normal priority.
    if (!platform::StartDetached(launcherPath, {}, platform::ProcessPriority::kNormal)) {
        ostlib::Log(ostlib::LogLevel::kError, "the launcher could not be started again");
    }
}

bool LauncherApp::RunUpdateBatch() {
    std::filesystem::path script;
    {
        std::lock_guard guard(mutex);
        if (!runUpdateBatch) {
            return false;
        }
        // The flag is cleared under the lock, so a second call returns false and the script starts
        // at most once.
        runUpdateBatch = false;
        script = updateScript;
    }
    return platform::StartScriptDetached(script);
}

void LauncherApp::OnUpdateReady(const std::filesystem::path& script) {
    // The script is recorded before quitting, so that ExitInstance finds it when the run ends.
    SetRunUpdateBatch(script);
    RequestQuit();
}

}  // namespace launcher
