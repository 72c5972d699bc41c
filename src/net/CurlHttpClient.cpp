#include "net/CurlHttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "net/UrlPath.h"
#include "platform/File.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/Stream.h"
#include "support/Unicode.h"
#include "update/Checksum.h"

namespace launcher {
namespace {

using ostlib::sync::lock::CCSLock;
using ostlib::sync::lock::ScopedLock;

// Longest wait of the transfer thread for sockets; AddRequest and Shutdown wake it earlier, so
// this only bounds a wait with nothing to do.
constexpr int kLongestTransferWaitMs = 60000;
// Longest wait of the file writer; queued bodies wake it earlier.
constexpr auto kLongestWriterWait = std::chrono::seconds(5);
// Largest announced body length for which room is made before the bytes arrive; longer bodies
// grow as they come, so a false length cannot claim memory.
constexpr curl_off_t kLargestReservation = 64 * 1024 * 1024;
// A dispatch that takes this long or longer is logged.
constexpr uint64_t kSlowDispatchMs = 2;

CCSLock& InstanceLock() {
    static CCSLock lock;
    return lock;
}
CCurlHttpClient* instance = nullptr;
// Listener ids are unique in the process, so that an id of a client shut down since never
// removes a listener of the next one.
std::atomic<uint64_t> lastListenerId{0};

// Sets options one after another; once one fails the rest are skipped and result keeps the
// failure.
class OptionSetter {
public:
    explicit OptionSetter(CURL* easy) : easy(easy) {}

    template <typename T>
    OptionSetter& Set(CURLoption option, T value) {
        if (result == CURLE_OK) {
            result = curl_easy_setopt(easy, option, value);
        }
        return *this;
    }

    CURLcode result = CURLE_OK;

private:
    CURL* easy;
};

// libcurl's progress callback for a GET with a progress record; never stops the transfer.
int ReportProgress(void* record, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                   curl_off_t) {
    auto* progress = static_cast<TransferProgress*>(record);
    progress->received.store(static_cast<uint64_t>(std::max<curl_off_t>(downloaded, 0)),
                             std::memory_order_relaxed);
    progress->total.store(static_cast<uint64_t>(std::max<curl_off_t>(downloadTotal, 0)),
                          std::memory_order_relaxed);
    return 0;
}

// libcurl's verbose output: its own notes and the header lines, never bodies.
int LogCurlDebug(CURL*, curl_infotype type, char* data, size_t size, void*) {
    const char* prefix;
    switch (type) {
        case CURLINFO_TEXT:
            prefix = "* ";
            break;
        case CURLINFO_HEADER_IN:
            prefix = "< ";
            break;
        case CURLINFO_HEADER_OUT:
            prefix = "> ";
            break;
        default:
            return 0;
    }
    std::string_view text(data, size);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            ostlib::Log(ostlib::LogLevel::kInfo, "{}{}", prefix, MaskQueryValues(line));
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return 0;
}

// The handle's error text, or libcurl's text for result when the handle wrote none.
TransferFailure FailureOf(CURLcode result, long status) {
    switch (result) {
        case CURLE_OK:
            return status == 200 ? TransferFailure::kNone : TransferFailure::kHttpStatus;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return TransferFailure::kUnreachable;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return TransferFailure::kCertificate;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return TransferFailure::kScheme;
        case CURLE_FILESIZE_EXCEEDED:
            return TransferFailure::kTooLarge;
        case CURLE_BAD_CONTENT_ENCODING:
            return TransferFailure::kEncoding;
        default:
            return TransferFailure::kOther;
    }
}

std::string ErrorText(const char* buffer, CURLcode result) {
    if (buffer[0] != '\0') {
        return buffer;
    }
    return result != CURLE_OK ? curl_easy_strerror(result) : "";
}

// Appends line to the list; false (list unchanged) when no memory could be had.
bool AppendHeader(CurlHeaderList& list, const char* line) {
    curl_slist* longer = curl_slist_append(list.get(), line);
    if (longer == nullptr) {
        return false;
    }
    // The same list when it had lines before, a new one when it had none.
    (void)list.release();
    list.reset(longer);
    return true;
}

// Creates path and writes bytes into it; false when either fails.
bool CreateWithBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    ostlib::stream::CFileStream file(path,
                                     ostlib::stream::StreamCreate | ostlib::stream::StreamWrite);
    auto size = static_cast<int64_t>(bytes.size());
    return file.IsOpen() && (size == 0 || file.Write(bytes.data(), size) == size);
}

// Writes body, its head scrambled, to target, creating missing folders. The bytes go to a
// temporary file beside the target that is renamed into place once complete, so a reader never
// finds a partly written file under the target's name. Nothing is left behind on failure.
void WriteResourceFile(const std::filesystem::path& target, std::span<uint8_t> body) {
    if (target.empty() || Utf16Units(target) > kMaxTargetPathUnits) {
        return;
    }
    std::error_code error;
    std::filesystem::path temporary = target;
    temporary += ".part";
    ScrambleHead(body.data(), std::min(body.size(), kScrambledHeadBytes));
    // The folders usually exist: they are looked at only when the file cannot be created.
    bool written = CreateWithBytes(temporary, body);
    if (!written && target.has_parent_path() &&
        !std::filesystem::exists(target.parent_path(), error)) {
        std::filesystem::create_directories(target.parent_path(), error);
        written = CreateWithBytes(temporary, body);
    }
    if (!written) {
        std::filesystem::remove(temporary, error);
        return;
    }
    error = platform::RenameReplacing(temporary, target);
    ContentCrcCache::Instance().Forget(target);
    if (error) {
        std::filesystem::remove(temporary, error);
    }
}

}  // namespace

CCurlHttpClient* CCurlHttpClient::GetInstance() {
    ScopedLock scope(InstanceLock());
    if (instance == nullptr) {
        std::unique_ptr<CCurlHttpClient> client(new CCurlHttpClient());
        if (!client->Initialize()) {
            return nullptr;
        }
        instance = client.release();
    }
    return instance;
}

void CCurlHttpClient::Shutdown() {
    CCurlHttpClient* client;
    {
        ScopedLock scope(InstanceLock());
        client = instance;
    }
    // The instance stays published while the workers stop, so that a completion function
    // running meanwhile finds the stopping client (which refuses requests), not a new one.
    delete client;
}

bool CCurlHttpClient::Initialize() {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        return false;
    }
    globalInitDone = true;
    dnsShare.reset(curl_share_init());
    if (!dnsShare ||
        curl_share_setopt(dnsShare.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        return false;
    }
    multi.reset(curl_multi_init());
    return multi != nullptr;
}

CCurlHttpClient::EasySlot* CCurlHttpClient::TakeSlot() {
    if (!idle.empty()) {
        EasySlot* slot = idle.back();
        idle.pop_back();
        return slot;
    }
    if (made == slots.size()) {
        return nullptr;
    }
    EasySlot& slot = slots[made];
    slot.easy.reset(curl_easy_init());
    if (!slot.easy) {
        return nullptr;
    }
    ++made;
    CURL* easy = slot.easy.get();
    OptionSetter options(easy);
    // URLs come partly from servers' answers: only HTTP(S), also when redirected, so that
    // no answer can make the client read local files (file://) or speak other protocols.
    options.Set(CURLOPT_ERRORBUFFER, slot.error)
        .Set(CURLOPT_TIMEOUT, kTransferTimeLimitSeconds)
        .Set(CURLOPT_NOSIGNAL, 1L)
        .Set(CURLOPT_PROTOCOLS_STR, "http,https")
        .Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (options.result != CURLE_OK) {
        // Never used without the protocol limits; the slot stays made but out of the pool.
        return nullptr;
    }
    // These only tune the handle; it works without them.
    curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);
    // Some CDNs and firewalls refuse requests that name no client.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    // Every encoding libcurl can decode is asked for (text travels smaller) and decoded, also
    // when a server sends one unasked (objects stored compressed): the callers, the checksums
    // and the game see the content itself.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SHARE, dnsShare.get());
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds);
    // Large reads: a large body arrives in a fifth of the calls of the default 16 KiB.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &LogCurlDebug);
    return &slot;
}

CCurlHttpClient::~CCurlHttpClient() {
    Stop();
    // The handles go before libcurl's global clean-up and before the instance is unpublished,
    // so that a client made afterwards never overlaps them.
    for (EasySlot& slot : slots) {
        slot.easy.reset();
    }
    multi.reset();
    dnsShare.reset();
    if (globalInitDone) {
        curl_global_cleanup();
    }
    ScopedLock scope(InstanceLock());
    if (instance == this) {
        instance = nullptr;
    }
}

bool CCurlHttpClient::Start() {
    int stopped = 1;
    if (!stopFlag.compare_exchange_strong(stopped, 0)) {
        return false;
    }
    transferThread = std::thread(&CCurlHttpClient::RunTransfers, this);
    fileWriterThread = std::thread(&CCurlHttpClient::RunFileWriter, this);
    return true;
}

void CCurlHttpClient::Stop() {
    if (!transferThread.joinable()) {
        return;
    }
    {
        // Under the pending lock, so no request is accepted once stopping has begun.
        ScopedLock scope(pendingLock);
        stopFlag.store(1);
    }
    curl_multi_wakeup(multi.get());
    {
        ScopedLock scope(writeLock);
        writeQueued.notify_all();
    }
    fileWriterThread.join();
    transferThread.join();
}

int CCurlHttpClient::AddRequest(std::unique_ptr<CCurlHttpRequest>& request) {
    bool first;
    {
        ScopedLock scope(pendingLock);
        int stopped = stopFlag.load();
        if (stopped != 0) {
            return stopped;
        }
        first = pending.empty();
        pending.push_back(std::move(request));
    }
    // Only the first of the pending requests wakes the transfer thread. Requests still pending
    // behind it have either not been seen yet (the wake is still to come through) or wait for
    // a free handle, and the thread looks at them again as soon as a transfer ends. A burst of
    // requests thus costs one wake, not one pass over every running transfer per request.
    if (first) {
        curl_multi_wakeup(multi.get());
    }
    return 0;
}

ReadyListenerId CCurlHttpClient::AddResponseReadyListener(std::function<void()> listener) {
    const auto id = static_cast<ReadyListenerId>(++lastListenerId);
    ScopedLock scope(listenersLock);
    readyListeners.emplace_back(id, std::move(listener));
    return id;
}

void CCurlHttpClient::RemoveResponseReadyListener(ReadyListenerId id) {
    ScopedLock scope(listenersLock);
    std::erase_if(readyListeners, [id](const auto& listener) { return listener.first == id; });
}

void CCurlHttpClient::SetLimits(const Limits& newLimits) {
    ScopedLock scope(pendingLock);
    limits = newLimits;
}

size_t CCurlHttpClient::AppendToBody(char* data, size_t size, size_t count, void* slot) {
    auto* transfer = static_cast<EasySlot*>(slot);
    CCurlHttpResponse& response = *transfer->response;
    size_t bytes = size * count;
    if (transfer->bodyFile != platform::kInvalidFileHandle) {
        if (response.bodyFileLength + bytes > transfer->maxBody) {
            response.failure = TransferFailure::kTooLarge;
            ostlib::Log(ostlib::LogLevel::kError, "answer longer than {} bytes",
                        static_cast<unsigned long long>(transfer->maxBody));
            return 0;
        }
        // libcurl hands at most CURL_MAX_WRITE_SIZE (or the buffer size) at a time.
        if (platform::FileWrite(transfer->bodyFile, data, static_cast<uint32_t>(bytes)) !=
            static_cast<int64_t>(bytes)) {
            ostlib::Log(ostlib::LogLevel::kError, "cannot write {}",
                        PathToUtf8(response.request->bodyFile).c_str());
            return 0;
        }
        response.bodyFileCrc = ContentCrc(data, bytes, response.bodyFileCrc);
        response.bodyFileLength += bytes;
        return bytes;
    }
    auto& body = response.body;
    if (body.size() + bytes > transfer->maxBody) {
        // Longer than any answer may be: the transfer fails.
        response.failure = TransferFailure::kTooLarge;
        ostlib::Log(ostlib::LogLevel::kError, "answer longer than {} bytes",
                    static_cast<unsigned long long>(transfer->maxBody));
        return 0;
    }
    if (body.size() + bytes > body.capacity()) {
        // Room for the whole announced body at once, so a large body is not copied again and
        // again as it grows; never more than a body may hold.
        size_t wanted = std::min<uint64_t>(std::max(body.size() + bytes, 2 * body.capacity()),
                                           transfer->maxBody);
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                              &announced) == CURLE_OK &&
            announced <= kLargestReservation &&
            static_cast<uint64_t>(std::max<curl_off_t>(announced, 0)) <= transfer->maxBody) {
            wanted = std::max(wanted, static_cast<size_t>(std::max<curl_off_t>(announced, 0)));
        }
        body.reserve(wanted);
    }
    const auto* received = reinterpret_cast<const uint8_t*>(data);
    body.insert(body.end(), received, received + bytes);
    return bytes;
}

void CCurlHttpClient::RunTransfers() {
    while (stopFlag.load() == 0) {
        StartPendingRequests();
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        if (CompleteFinishedTransfers() > 0) {
            // The handles just freed may take pending requests at once.
            continue;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kLongestTransferWaitMs, nullptr);
    }
    DropActiveTransfers();
}

void CCurlHttpClient::StartPendingRequests() {
    std::vector<std::unique_ptr<CCurlHttpRequest>> starting;
    Limits current;
    {
        ScopedLock scope(pendingLock);
        current = limits;
        // Handles are made as transfers first need them, up to kPoolSize.
        size_t count = std::min(idle.size() + (slots.size() - made), pending.size());
        for (size_t i = 0; i < count; ++i) {
            starting.push_back(std::move(pending.front()));
            pending.pop_front();
        }
    }
    for (auto& request : starting) {
        auto response = std::make_unique<CCurlHttpResponse>(std::move(request));
        EasySlot* slot = TakeSlot();
        if (slot == nullptr) {
            ostlib::Log(ostlib::LogLevel::kError, "fail {}",
                        MaskQueryValues(response->request->url));
            response->errorText = "cannot make a transfer handle";
            response->failure = TransferFailure::kOther;
            QueueCompleted(std::move(response));
            continue;
        }
        slot->error[0] = '\0';
        CurlHeaderList headers;
        CURLcode result = Configure(*slot, *response, headers, current);
        if (result == CURLE_OK) {
            if (curl_multi_add_handle(multi.get(), slot->easy.get()) == CURLM_OK) {
                active.push_back({slot, std::move(headers), std::move(response)});
                continue;
            }
            result = CURLE_FAILED_INIT;
        }
        headers.reset();
        ostlib::Log(ostlib::LogLevel::kError, "fail {}", MaskQueryValues(response->request->url));
        response->errorText = ErrorText(slot->error, result);
        response->failure = FailureOf(result, 0);
        CloseBodyFile(*slot, *response->request, false);
        ReturnToPool(slot);
        QueueCompleted(std::move(response));
    }
}

CURLcode CCurlHttpClient::Configure(EasySlot& slot, CCurlHttpResponse& response,
                                    CurlHeaderList& headers, const Limits& limits) {
    const CCurlHttpRequest& request = *response.request;
    slot.response = &response;
    const bool shortAnswer =
        request.method == HttpMethod::kGet && request.transferKind == TransferKind::kShortAnswer;
    slot.maxBody = shortAnswer ? limits.maxShortAnswerBytes : limits.maxDownloadBytes;
    OptionSetter options(slot.easy.get());
    if (request.method == HttpMethod::kGet) {
        for (const std::string& line : request.headers) {
            if (!AppendHeader(headers, line.c_str())) {
                return CURLE_OUT_OF_MEMORY;
            }
        }
        if (!AppendHeader(headers, "Connection: keep-alive") ||
            !AppendHeader(headers, "Keep-alive: 300")) {
            return CURLE_OUT_OF_MEMORY;
        }
        if (!request.bodyFile.empty()) {
            slot.bodyFile = platform::FileCreate(request.bodyFile);
            if (slot.bodyFile == platform::kInvalidFileHandle) {
                std::snprintf(slot.error, sizeof slot.error, "cannot create %s",
                              PathToUtf8(request.bodyFile).c_str());
                return CURLE_WRITE_ERROR;
            }
        }
        // CURLOPT_TIMEOUT_MS replaces the common transfer limit. A short answer must come whole
        // within its limit (the request's own one, when it has one); a download, which may be
        // large and the line slow, fails only when it stalls (less than one byte per second
        // over the stall time) or takes hours.
        options.Set(CURLOPT_HTTPHEADER, headers.get())
            .Set(CURLOPT_URL, request.url.c_str())
            .Set(CURLOPT_FOLLOWLOCATION, 1L)
            .Set(CURLOPT_WRITEFUNCTION, &AppendToBody)
            .Set(CURLOPT_VERBOSE, ostlib::IsLogSinkInstalled() ? 1L : 0L)
            .Set(CURLOPT_POST, 0L)
            .Set(CURLOPT_WRITEDATA, &slot)
            .Set(CURLOPT_CONNECTTIMEOUT, kConnectTimeLimitSeconds)
            .Set(CURLOPT_TIMEOUT_MS, request.timeLimitMs > 0 ? request.timeLimitMs
                                     : shortAnswer           ? limits.shortAnswerMs
                                                             : limits.downloadMs)
            .Set(CURLOPT_LOW_SPEED_LIMIT, shortAnswer ? 0L : 1L)
            .Set(CURLOPT_LOW_SPEED_TIME, shortAnswer ? 0L : limits.stallSeconds)
            .Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(slot.maxBody));
        if (request.progress) {
            options.Set(CURLOPT_XFERINFOFUNCTION, &ReportProgress)
                .Set(CURLOPT_XFERINFODATA, request.progress.get())
                .Set(CURLOPT_NOPROGRESS, 0L);
        } else {
            options.Set(CURLOPT_NOPROGRESS, 1L);
        }
        return options.result;
    }
    if (request.method == HttpMethod::kPost) {
        // Without extra lines the handle carries no header list at all. A POST keeps the time
        // limits the handle has.
        if (!request.headers.empty()) {
            for (const std::string& line : request.headers) {
                if (!AppendHeader(headers, line.c_str())) {
                    return CURLE_OUT_OF_MEMORY;
                }
            }
            options.Set(CURLOPT_HTTPHEADER, headers.get());
        }
        const char* postData =
            request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data());
        options.Set(CURLOPT_URL, request.url.c_str())
            .Set(CURLOPT_WRITEFUNCTION, &AppendToBody)
            .Set(CURLOPT_WRITEDATA, &slot)
            .Set(CURLOPT_POST, 1L)
            .Set(CURLOPT_FOLLOWLOCATION, 1L)
            .Set(CURLOPT_POSTFIELDS, postData)
            .Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()))
            .Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(slot.maxBody));
        if (request.onProgress != nullptr) {
            options.Set(CURLOPT_XFERINFOFUNCTION, request.onProgress)
                .Set(CURLOPT_XFERINFODATA, request.userData)
                .Set(CURLOPT_NOPROGRESS, 0L);
        } else {
            options.Set(CURLOPT_NOPROGRESS, 1L);
        }
        return options.result;
    }
    return CURLE_BAD_FUNCTION_ARGUMENT;
}

int CCurlHttpClient::CompleteFinishedTransfers() {
    int finished = 0;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto found = std::find_if(active.begin(), active.end(), [easy](const ActiveTransfer& t) {
            return t.slot->easy.get() == easy;
        });
        if (found == active.end()) {
            continue;
        }
        ActiveTransfer transfer = std::move(*found);
        active.erase(found);

        CCurlHttpResponse& response = *transfer.response;
        long status = 0;
        CURLcode info = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.statusCode = info == CURLE_OK ? static_cast<int>(status) : 0;
        response.succeeded = result == CURLE_OK && info == CURLE_OK && status == 200;
        if (!response.succeeded) {
            response.errorText = ErrorText(transfer.slot->error, result);
            if (response.failure == TransferFailure::kNone) {
                response.failure = FailureOf(info == CURLE_OK ? result : info, status);
            }
        } else if (!HasExpectedChecksum(response)) {
            response.succeeded = false;
            response.checksumMismatch = true;
            response.failure = TransferFailure::kChecksum;
            response.errorText = "the content's checksum is not the dictionary's";
            ostlib::Log(ostlib::LogLevel::kError,
                        "fail {}: {} bytes arrived whose checksum is not the dictionary's, "
                        "not kept",
                        MaskQueryValues(response.request->url),
                        response.request->bodyFile.empty() ? response.body.size()
                                                           : response.bodyFileLength);
        }
        curl_multi_remove_handle(multi.get(), easy);
        transfer.headers.reset();
        CloseBodyFile(*transfer.slot, *response.request, response.succeeded);
        ReturnToPool(transfer.slot);
        ++finished;

        const CCurlHttpRequest& request = *response.request;
        if (request.completeOnWorker) {
            if (request.userData != nullptr && request.onComplete != nullptr) {
                request.onComplete(request.userData, &response);
            }
            continue;
        }
        QueueCompleted(std::move(transfer.response));
    }
    return finished;
}

bool CCurlHttpClient::HasExpectedChecksum(const CCurlHttpResponse& response) {
    const CCurlHttpRequest& request = *response.request;
    if (!request.expectedChecksum) {
        return true;
    }
    const bool inFile = !request.bodyFile.empty();
    const uint32_t crc =
        inFile ? response.bodyFileCrc : ContentCrc(response.body.data(), response.body.size());
    const auto size = static_cast<int64_t>(inFile ? response.bodyFileLength : response.body.size());
    return ChecksumOf(request.checksumKind, crc, size) == *request.expectedChecksum;
}

void CCurlHttpClient::ReturnToPool(EasySlot* slot) {
    CURL* easy = slot->easy.get();
    curl_easy_setopt(easy, CURLOPT_PROXY, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_COOKIE, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_RANGE, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    // Forget what pointed into the finished request: its header list is freed and its progress
    // function's data is gone, and a later POST without headers or a later GET must not use them.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    slot->response = nullptr;
    idle.push_back(slot);
}

void CCurlHttpClient::CloseBodyFile(EasySlot& slot, const CCurlHttpRequest& request, bool keep) {
    if (slot.bodyFile == platform::kInvalidFileHandle) {
        return;
    }
    platform::FileClose(slot.bodyFile);
    slot.bodyFile = platform::kInvalidFileHandle;
    if (!keep) {
        std::error_code error;
        std::filesystem::remove(request.bodyFile, error);
    }
}

void CCurlHttpClient::QueueCompleted(std::unique_ptr<CCurlHttpResponse> response) {
    {
        ScopedLock scope(completedLock);
        completed.push_back(std::move(response));
    }
    CallReadyListeners();
}

void CCurlHttpClient::CallReadyListeners() {
    ScopedLock scope(listenersLock);
    for (const auto& [id, listener] : readyListeners) {
        if (listener) {
            listener();
        }
    }
}

void CCurlHttpClient::DropActiveTransfers() {
    for (ActiveTransfer& transfer : active) {
        curl_multi_remove_handle(multi.get(), transfer.slot->easy.get());
        transfer.headers.reset();
        CloseBodyFile(*transfer.slot, *transfer.response->request, false);
        ReturnToPool(transfer.slot);
    }
    active.clear();
}

void CCurlHttpClient::DispatchResponses() {
    if (stopFlag.load() != 0) {
        return;
    }
    uint64_t began = ostlib::GetTick64();
    std::vector<std::unique_ptr<CCurlHttpResponse>> batch;
    {
        ScopedLock scope(completedLock);
        batch.swap(completed);
    }
    if (batch.empty()) {
        return;
    }
    for (auto& response : batch) {
        const CCurlHttpRequest& request = *response->request;
        if (request.userData != nullptr && request.onComplete != nullptr) {
            request.onComplete(request.userData, response.get());
        }
    }
    {
        ScopedLock scope(writeLock);
        bool queued = false;
        for (auto& response : batch) {
            if (response->request->saveToFile && response->succeeded) {
                writeQueue.push_back(std::move(response));
                queued = true;
            }
        }
        if (queued) {
            writeQueued.notify_one();
        }
    }
    batch.clear();
    uint64_t elapsed = ostlib::GetTick64() - began;
    if (elapsed >= kSlowDispatchMs) {
        ostlib::Log(ostlib::LogLevel::kInfo, "time response={}", static_cast<int>(elapsed));
    }
}

void CCurlHttpClient::RunFileWriter() {
    std::vector<std::unique_ptr<CCurlHttpResponse>> batch;
    for (;;) {
        {
            ScopedLock scope(writeLock);
            writeQueued.wait_for(scope, kLongestWriterWait,
                                 [this] { return !writeQueue.empty() || stopFlag.load() != 0; });
            batch.swap(writeQueue);
        }
        // Bodies queued before Shutdown are still written; the writer ends once none is left.
        if (batch.empty()) {
            if (stopFlag.load() != 0) {
                return;
            }
            continue;
        }
        for (auto& response : batch) {
            WriteResourceFile(response->request->targetPath, response->body);
        }
        batch.clear();
    }
}

}  // namespace launcher
