#include "app/LauncherApp.h"

#include <utility>

#include "net/CurlHttpClient.h"
#include "platform/Process.h"

namespace launcher {
namespace {

static_assert(SelfUpdater::kVersionFile == static_cast<int>(RequestKind::VersionFile));
static_assert(SelfUpdater::kNewLauncher == static_cast<int>(RequestKind::NewLauncher));
static_assert(SelfUpdater::kLauncherSignature == static_cast<int>(RequestKind::LauncherSignature));

bool IsSelfUpdaterKind(int kind) {
    return kind == SelfUpdater::kVersionFile || kind == SelfUpdater::kNewLauncher ||
           kind == SelfUpdater::kLauncherSignature;
}

}  // namespace

void LauncherApp::SubmitRequest(int kind, const std::string& url, bool completeOnWorker,
                                bool saveToFile) {
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    if (client == nullptr) {
        return;
    }
    auto request = std::make_unique<CCurlHttpRequest>();
    request->url = url;
    request->method = kHttpGet;
    request->tag = kind;
    request->userData = this;
    request->onComplete = &LauncherApp::CompleteRequest;
    request->completeOnWorker = completeOnWorker;
    request->saveToFile = saveToFile;
    client->AddRequest(request);
}

void LauncherApp::CompleteRequest(void* userData, CCurlHttpResponse* response) {
    static_cast<LauncherApp*>(userData)->OnHttpComplete(response);
}

void LauncherApp::OnHttpComplete(const CCurlHttpResponse* response) {
    if (response == nullptr || !response->request) {
        return;
    }
    const int kind = response->request->tag;
    const uint8_t* body = response->body.data();
    const size_t length = response->body.size();
    if (IsSelfUpdaterKind(kind)) {
        std::shared_ptr<SelfUpdater> updater;
        {
            std::lock_guard guard(mutex);
            updater = selfUpdater;
        }
        if (updater) {
            updater->OnResponse(kind, response->statusCode, reinterpret_cast<const char*>(body),
                                length);
        }
        return;
    }
    const std::string url = response->request->url;
    std::lock_guard guard(handlerMutex);
    if (updateResponseHandler) {
        updateResponseHandler(kind, response->statusCode, body, length, url);
    }
}

void LauncherApp::SetFrontEnd(FrontEnd* newFrontEnd) {
    std::lock_guard guard(mutex);
    frontEnd = newFrontEnd;
}

void LauncherApp::SetUpdateResponseHandler(UpdateResponseHandler handler) {
    std::lock_guard guard(handlerMutex);
    updateResponseHandler = std::move(handler);
}

void LauncherApp::StartSelfUpdater(const SelfUpdaterSettings& settings) {
    std::shared_ptr<SelfUpdater> updater;
    {
        std::lock_guard guard(mutex);
        if (selfUpdater) {
            return;
        }
        selfUpdater = std::make_shared<SelfUpdater>(
            settings,
            [this](int kind, const std::string& url) { SubmitRequest(kind, url, false, false); },
            [this](const std::filesystem::path& script) { OnUpdateReady(script); });
        updater = selfUpdater;
    }
    updater->CheckVersion();
}

void LauncherApp::SetRunUpdateBatch(const std::filesystem::path& script) {
    std::lock_guard guard(mutex);
    runUpdateBatch = true;
    updateScript = script;
}

bool LauncherApp::RunUpdateBatch() {
    std::filesystem::path script;
    {
        std::lock_guard guard(mutex);
        if (!runUpdateBatch) {
            return false;
        }
        runUpdateBatch = false;
        script = updateScript;
    }
    return platform::StartScriptDetached(script);
}

void LauncherApp::OnUpdateReady(const std::filesystem::path& script) {
    SetRunUpdateBatch(script);
    std::lock_guard guard(mutex);
    if (frontEnd != nullptr) {
        frontEnd->RequestQuit();
    }
}

}  // namespace launcher
