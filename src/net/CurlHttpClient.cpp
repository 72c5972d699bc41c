#include "net/CurlHttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "net/PartialDownload.h"
#include "net/UrlPath.h"
#include "platform/File.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/Stream.h"
#include "support/Strings.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/WriteWholeFile.h"

namespace launcher {
namespace {

using ostlib::string::EqualsIgnoringAsciiCase;
using ostlib::string::TrimBlanks;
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
// Longest validator kept for a partial file; a longer one is not used.
constexpr size_t kMaxValidatorBytes = 256;
// Bytes read at a time when a kept partial file's CRC is taken.
constexpr uint32_t kCrcReadBytes = 64 * 1024;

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

// The CRC-32 of the file's first size bytes; false when they cannot be read.
bool CrcOfFile(platform::FileHandle file, int64_t size, uint32_t* crc) {
    std::vector<char> buffer(kCrcReadBytes);
    uint32_t taken = 0;
    for (int64_t done = 0; done < size;) {
        auto piece = static_cast<uint32_t>(std::min<int64_t>(size - done, kCrcReadBytes));
        int64_t read = platform::FileReadAt(file, done, buffer.data(), piece);
        if (read <= 0) {
            return false;
        }
        taken = ContentCrc(buffer.data(), static_cast<size_t>(read), taken);
        done += read;
    }
    *crc = taken;
    return true;
}

void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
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
        if (!transfer->bodyBegun) {
            transfer->bodyBegun = true;
            long status = 0;
            curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
            if (!BeginBodyFile(*transfer, status)) {
                return 0;
            }
        }
        if (transfer->dropBody) {
            response.errorPageLength += bytes;
            return bytes;
        }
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

int CCurlHttpClient::ReportProgress(void* slot, curl_off_t downloadTotal, curl_off_t downloaded,
                                    curl_off_t, curl_off_t) {
    // Never stops the transfer. A resumed body counts the bytes kept before: the progress is of
    // the whole file.
    const auto* transfer = static_cast<EasySlot*>(slot);
    TransferProgress& progress = *transfer->response->request->progress;
    const uint64_t kept = transfer->resumedFrom;
    progress.received.store(kept + static_cast<uint64_t>(std::max<curl_off_t>(downloaded, 0)),
                            std::memory_order_relaxed);
    progress.total.store(downloadTotal > 0 ? kept + static_cast<uint64_t>(downloadTotal) : 0,
                         std::memory_order_relaxed);
    return 0;
}

void CCurlHttpClient::ForgetAnswerHeaders(EasySlot& slot) {
    slot.validator.clear();
    slot.lastModified.clear();
    slot.contentRange.clear();
    slot.encoded = false;
}

size_t CCurlHttpClient::TakeHeaderLine(char* data, size_t size, size_t count, void* slot) {
    auto* transfer = static_cast<EasySlot*>(slot);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect, or a final one after 100 Continue).
        transfer->validator.clear();
        transfer->lastModified.clear();
        transfer->contentRange.clear();
        transfer->encoded = false;
        return bytes;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return bytes;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsIgnoringAsciiCase(name, "ETag")) {
        // A weak tag cannot ask for a range (If-Range takes strong validators only).
        transfer->validator = value.starts_with("W/") ? "" : std::string(value);
    } else if (EqualsIgnoringAsciiCase(name, "Last-Modified")) {
        transfer->lastModified = value;
    } else if (EqualsIgnoringAsciiCase(name, "Content-Range")) {
        transfer->contentRange = value;
    } else if (EqualsIgnoringAsciiCase(name, "Content-Encoding")) {
        transfer->encoded = !value.empty() && !EqualsIgnoringAsciiCase(value, "identity");
    }
    return bytes;
}

bool CCurlHttpClient::BeginBodyFile(EasySlot& slot, long status) {
    CCurlHttpResponse& response = *slot.response;
    const CCurlHttpRequest& request = *response.request;
    if (slot.resumedFrom > 0 && status == 206) {
        // The rest, from exactly where the file ends, or nothing of it.
        const std::string from = "bytes " + std::to_string(slot.resumedFrom) + "-";
        if (!slot.contentRange.starts_with(from)) {
            slot.askWhole = true;
            slot.dropBody = true;
        }
        return true;
    }
    if (status != 200) {
        // An error page is no part of the file; a range past the end asks for the whole.
        slot.dropBody = true;
        slot.askWhole = status == 416 && slot.resumedFrom > 0;
        return true;
    }
    if (slot.resumedFrom > 0) {
        // The server sends the whole body: it ignores ranges, or the file changed there.
        ostlib::Log(ostlib::LogLevel::kInfo, "{}: the whole body comes again, not the rest",
                    MaskQueryValues(request.url));
        if (platform::FileSeek(slot.bodyFile, 0, 0) != 0 ||
            !platform::FileTruncate(slot.bodyFile, 0)) {
            return false;
        }
        slot.resumedFrom = 0;
        response.resumedFrom = 0;
        response.bodyFileLength = 0;
        response.bodyFileCrc = 0;
    }
    if (request.resume) {
        const std::string& validator = !slot.validator.empty() ? slot.validator : slot.lastModified;
        const std::filesystem::path kept = ValidatorPathFor(request.bodyFile);
        if (slot.encoded || validator.empty() || validator.size() > kMaxValidatorBytes ||
            !WriteWholeFile(kept, validator.data(), validator.size())) {
            RemoveQuietly(kept);
        }
    }
    return true;
}

CURLcode CCurlHttpClient::OpenBodyFile(EasySlot& slot, const CCurlHttpRequest& request,
                                       CurlHeaderList& headers) {
    CCurlHttpResponse& response = *slot.response;
    slot.resumedFrom = 0;
    slot.bodyBegun = false;
    slot.askWhole = false;
    slot.dropBody = false;
    ForgetAnswerHeaders(slot);
    const std::filesystem::path validatorPath = ValidatorPathFor(request.bodyFile);
    if (request.resume) {
        const std::optional<std::string> validator =
            platform::ReadSmallFile(validatorPath, kMaxValidatorBytes);
        platform::FileStamp stamp;
        platform::UniqueFile kept;
        uint32_t crc = 0;
        if (validator && !validator->empty() &&
            validator->find_first_of("\r\n") == std::string::npos) {
            kept.Reset(platform::FileOpenNoLinks(request.bodyFile, platform::FileAccess::kReadWrite,
                                                 &stamp));
        }
        if (kept.IsOpen() && stamp.size > 0 && CrcOfFile(kept.Get(), stamp.size, &crc) &&
            platform::FileSeek(kept.Get(), 0, 2) == stamp.size) {
            const std::string range = std::to_string(stamp.size) + "-";
            const std::string ifRange = "If-Range: " + *validator;
            if (curl_easy_setopt(slot.easy.get(), CURLOPT_RANGE, range.c_str()) != CURLE_OK ||
                !AppendHeader(headers, ifRange.c_str())) {
                return CURLE_OUT_OF_MEMORY;
            }
            slot.bodyFile = kept.Release();
            slot.resumedFrom = static_cast<uint64_t>(stamp.size);
            response.resumedFrom = slot.resumedFrom;
            response.bodyFileLength = slot.resumedFrom;
            response.bodyFileCrc = crc;
            return CURLE_OK;
        }
    }
    slot.bodyFile = platform::FileCreate(request.bodyFile);
    if (slot.bodyFile == platform::kInvalidFileHandle && request.saveToFile &&
        !request.targetPath.empty() && request.bodyFile.has_parent_path()) {
        // The folders of a resource usually exist: they are made only when the file cannot be.
        std::error_code error;
        std::filesystem::create_directories(request.bodyFile.parent_path(), error);
        slot.bodyFile = platform::FileCreate(request.bodyFile);
    }
    if (slot.bodyFile == platform::kInvalidFileHandle) {
        std::snprintf(slot.error, sizeof slot.error, "cannot create %s",
                      PathToUtf8(request.bodyFile).c_str());
        return CURLE_WRITE_ERROR;
    }
    if (request.resume) {
        RemoveQuietly(validatorPath);
    }
    return CURLE_OK;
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
        CloseBodyFile(*slot, *response, BodyFileEnd::kCutOff);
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
    const bool inFile = request.method == HttpMethod::kGet && !request.bodyFile.empty();
    if (!inFile) {
        slot.maxBody = std::min(slot.maxBody, limits.maxBodyInMemoryBytes);
    }
    // 0: no limit.
    const auto maxFileSize = static_cast<curl_off_t>(
        slot.maxBody > static_cast<uint64_t>(std::numeric_limits<curl_off_t>::max())
            ? 0
            : slot.maxBody);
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
        if (inFile) {
            if (CURLcode opened = OpenBodyFile(slot, request, headers); opened != CURLE_OK) {
                return opened;
            }
            // A body that may be resumed travels as it is stored: a range of an encoded body
            // is no range of the content.
            if (request.resume) {
                options.Set(CURLOPT_ACCEPT_ENCODING, "identity");
            }
        } else {
            ForgetAnswerHeaders(slot);
        }
        // The header lines tell the validator (and for a body file the range) of the answer.
        options.Set(CURLOPT_HEADERFUNCTION, &TakeHeaderLine).Set(CURLOPT_HEADERDATA, &slot);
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
            .Set(CURLOPT_MAXFILESIZE_LARGE, maxFileSize);
        if (request.progress) {
            options.Set(CURLOPT_XFERINFOFUNCTION, &ReportProgress)
                .Set(CURLOPT_XFERINFODATA, &slot)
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
            .Set(CURLOPT_MAXFILESIZE_LARGE, maxFileSize);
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
        EasySlot& slot = *transfer.slot;
        long status = 0;
        CURLcode info = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (slot.askWhole) {
            // The kept bytes cannot be continued: they go, and the whole body is asked for.
            ostlib::Log(ostlib::LogLevel::kInfo,
                        "{}: the rest cannot come (HTTP status {}), "
                        "asks for the whole",
                        MaskQueryValues(response.request->url), status);
            curl_multi_remove_handle(multi.get(), easy);
            transfer.headers.reset();
            CloseBodyFile(slot, response, BodyFileEnd::kRemove);
            ReturnToPool(transfer.slot);
            ++finished;
            ScopedLock scope(pendingLock);
            pending.push_front(std::move(response.request));
            continue;
        }
        const bool resumed = status == 206 && slot.resumedFrom > 0;
        response.statusCode = info == CURLE_OK ? static_cast<int>(status) : 0;
        response.entityTag = slot.validator;
        response.lastModified = slot.lastModified;
        response.succeeded = result == CURLE_OK && info == CURLE_OK && (status == 200 || resumed);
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
        if (response.succeeded && slot.bodyFile != platform::kInvalidFileHandle) {
            const CCurlHttpRequest& request = *response.request;
            // Whole and checked: nothing is to be resumed any more.
            if (request.resume) {
                RemoveQuietly(ValidatorPathFor(request.bodyFile));
            }
            if (request.saveToFile && !request.targetPath.empty() &&
                !PlaceBodyFile(slot, response)) {
                response.succeeded = false;
                response.failure = TransferFailure::kOther;
                response.errorText = "cannot put " + PathToUtf8(request.targetPath) + " in place";
                ostlib::Log(ostlib::LogLevel::kError, "{}", response.errorText.c_str());
            }
        }
        // A body cut off on its way may be resumed; an error page, a body too long or not the
        // one listed, or a file that could not be written may not.
        const bool cutOff = !response.succeeded && !response.checksumMismatch && !slot.dropBody &&
                            FailureOf(result, status) == TransferFailure::kUnreachable;
        CloseBodyFile(slot, response,
                      response.succeeded ? BodyFileEnd::kKeep
                      : cutOff           ? BodyFileEnd::kCutOff
                                         : BodyFileEnd::kRemove);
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
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    slot->response = nullptr;
    idle.push_back(slot);
}

void CCurlHttpClient::CloseBodyFile(EasySlot& slot, CCurlHttpResponse& response, BodyFileEnd end) {
    const CCurlHttpRequest& request = *response.request;
    if (slot.bodyFile != platform::kInvalidFileHandle) {
        platform::FileClose(slot.bodyFile);
        slot.bodyFile = platform::kInvalidFileHandle;
    } else if (request.bodyFile.empty() || response.placed || end == BodyFileEnd::kKeep) {
        return;
    }
    if (end == BodyFileEnd::kKeep) {
        return;
    }
    const std::filesystem::path validator = ValidatorPathFor(request.bodyFile);
    std::error_code error;
    if (end == BodyFileEnd::kCutOff && request.resume && response.bodyFileLength > 0 &&
        std::filesystem::is_regular_file(validator, error)) {
        ostlib::Log(ostlib::LogLevel::kInfo, "{}: {} bytes kept to resume",
                    MaskQueryValues(request.url),
                    static_cast<unsigned long long>(response.bodyFileLength));
        return;
    }
    RemoveQuietly(request.bodyFile);
    if (request.resume) {
        RemoveQuietly(validator);
    }
}

bool CCurlHttpClient::PlaceBodyFile(EasySlot& slot, CCurlHttpResponse& response) {
    const CCurlHttpRequest& request = *response.request;
    // The cache holds its files with their heads scrambled.
    const auto head =
        static_cast<uint32_t>(std::min<uint64_t>(response.bodyFileLength, kScrambledHeadBytes));
    char bytes[kScrambledHeadBytes];
    bool placed = Utf16Units(request.targetPath) <= kMaxTargetPathUnits;
    if (placed && head > 0) {
        placed = platform::FileReadAt(slot.bodyFile, 0, bytes, head) == head;
        ScrambleHead(bytes, head);
        placed = placed && platform::FileSeek(slot.bodyFile, 0, 0) == 0 &&
                 platform::FileWrite(slot.bodyFile, bytes, head) == head;
    }
    platform::FileClose(slot.bodyFile);
    slot.bodyFile = platform::kInvalidFileHandle;
    if (placed) {
        placed = !platform::RenameReplacing(request.bodyFile, request.targetPath);
    }
    ContentCrcCache& crcCache = ContentCrcCache::Instance();
    crcCache.Forget(request.targetPath);
    if (!placed) {
        RemoveQuietly(request.bodyFile);
        return false;
    }
    crcCache.RememberWritten(request.targetPath, response.bodyFileCrc, true);
    response.placed = true;
    return true;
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
        // The program ends: what arrived is kept to be resumed at its next start.
        CloseBodyFile(*transfer.slot, *transfer.response, BodyFileEnd::kCutOff);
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
            // A body that came into a file is in place already.
            if (response->request->saveToFile && response->succeeded &&
                response->request->bodyFile.empty()) {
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
