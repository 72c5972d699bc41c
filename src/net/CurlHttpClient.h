#pragma once

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/CurlHandles.h"
#include "net/HttpRequest.h"
#include "platform/File.h"
#include "support/Lock.h"

namespace launcher {

// Names a listener added with CCurlHttpClient::AddResponseReadyListener; kNone names none. A
// header that needs only this type declares it: enum class ReadyListenerId : uint64_t;
enum class ReadyListenerId : uint64_t { kNone = 0 };

// The process-wide asynchronous HTTP client over libcurl's multi interface.
//
// Requesters hand over requests with AddRequest from any thread. A transfer thread runs up to
// kPoolSize transfers at once, in arrival order. Finished transfers wait until some thread calls
// DispatchResponses, which calls each request's completion function on that thread; a file
// writer thread then stores the bodies held in memory of successful saveToFile requests with
// their heads scrambled. A body that goes into a file (CCurlHttpRequest::bodyFile) is written by
// the transfer thread as it arrives, and a download of a saveToFile request is put in place
// before its completion function runs.
//
//   CCurlHttpClient* client = CCurlHttpClient::GetInstance();
//   client->Start();
//   client->AddRequest(request);      // from any thread
//   client->DispatchResponses();      // from a timer or a processing loop
//   CCurlHttpClient::Shutdown();      // at exit
class CCurlHttpClient final {
public:
    // Transfers that run at once.
    static constexpr int kPoolSize = 30;
    static constexpr long kConnectTimeLimitSeconds = 80;
    static constexpr long kTransferTimeLimitSeconds = 80;
    static constexpr long kDnsCacheSeconds = 259200;
    static constexpr const char* kUserAgent = "launcher/" LAUNCHER_VERSION;
    // Bytes a transfer reads from its connection at a time.
    static constexpr long kReceiveBufferBytes = 128 * 1024;

    // Limits of GET transfers.
    struct Limits {
        // A short answer must arrive whole within this time.
        long shortAnswerMs = 40000;
        // A download fails when it has received nothing for this long...
        long stallSeconds = 30;
        // ...or when it takes longer than this in all.
        long downloadMs = 2L * 60 * 60 * 1000;
        // Longest bodies; a longer answer (or one announcing more) fails. A download into a
        // body file has no limit of its own but this one; one held in memory (the zipped
        // dictionary) is also limited by maxBodyInMemoryBytes.
        uint64_t maxShortAnswerBytes = 1024 * 1024;
        uint64_t maxDownloadBytes = std::numeric_limits<uint64_t>::max();
        uint64_t maxBodyInMemoryBytes = 256 * 1024 * 1024;
    };

    // The client, created on the first call after start-up or after Shutdown; null when libcurl
    // could not be set up.
    static CCurlHttpClient* GetInstance();
    // Stops both workers, releases libcurl and destroys the client; nothing without a client.
    // Transfers still running are dropped without completion; bodies already queued for
    // writing are written first. Call it when no other thread uses the client any more.
    static void Shutdown();

    virtual ~CCurlHttpClient();
    CCurlHttpClient(const CCurlHttpClient&) = delete;
    CCurlHttpClient& operator=(const CCurlHttpClient&) = delete;

    // Starts the transfer thread and the file writer; false when started before.
    bool Start();

    // Takes over the request and answers 0 (request becomes null); while the client is not
    // running answers nonzero and leaves the request with the caller.
    int AddRequest(std::unique_ptr<CCurlHttpRequest>& request);

    // Calls the completion function of every finished response on this thread, each response
    // exactly once, however many threads dispatch at the same time.
    void DispatchResponses();

    // Adds a listener that is called on the transfer thread each time a response becomes ready
    // for dispatch; every listener is called, in the order they were added. A listener must
    // only wake the thread that dispatches (set an event, post a message): never dispatch, and
    // never add or remove listeners. Any thread. The id removes it again.
    ReadyListenerId AddResponseReadyListener(std::function<void()> listener);
    // Removes the listener: once this returns it is neither running nor called again. An id
    // that is not listed (kNone, removed before, or one of a client shut down since) is
    // ignored. Any thread but a listener's.
    void RemoveResponseReadyListener(ReadyListenerId id);

    // Replaces the limits; transfers that start afterwards use the new ones. Any thread.
    void SetLimits(const Limits& limits);

private:
    // An easy handle of the pool with its own error buffer, so that the error text of one
    // transfer is never overwritten by another.
    struct EasySlot {
        CurlEasy easy;
        char error[CURL_ERROR_SIZE] = {};
        // The running transfer's response and its longest body; the open body file of a
        // request that has one.
        CCurlHttpResponse* response = nullptr;
        uint64_t maxBody = 0;
        platform::FileHandle bodyFile = platform::kInvalidFileHandle;
        // A body file: the bytes an earlier transfer left in it, asked for only from there on;
        // whether this answer's body has begun (its status is known then); the validator and
        // range of the answer, from its header lines; whether it is to be asked for whole.
        uint64_t resumedFrom = 0;
        bool bodyBegun = false;
        std::string validator;
        std::string lastModified;
        std::string contentRange;
        bool encoded = false;
        bool askWhole = false;
        // The answer is an error page: its bytes are not written.
        bool dropBody = false;
    };
    struct ActiveTransfer {
        EasySlot* slot;
        CurlHeaderList headers;
        std::unique_ptr<CCurlHttpResponse> response;
    };

    CCurlHttpClient() = default;
    bool Initialize();

    // Transfer thread.
    static size_t AppendToBody(char* data, size_t size, size_t count, void* slot);
    static size_t TakeHeaderLine(char* data, size_t size, size_t count, void* slot);
    // libcurl's progress callback for a GET with a progress record; slot is its EasySlot.
    static int ReportProgress(void* slot, curl_off_t downloadTotal, curl_off_t downloaded,
                              curl_off_t, curl_off_t);
    // The first bytes of a body file's answer: goes on from the bytes kept or starts the file
    // over, and keeps the answer's validator. False when the file cannot be started over.
    static bool BeginBodyFile(EasySlot& slot, long status);
    // Clears what the header lines of an earlier answer left in the slot.
    static void ForgetAnswerHeaders(EasySlot& slot);
    // Opens the request's body file: the bytes an earlier transfer kept, or a new file.
    // Answers the handle's error for a file that cannot be opened.
    static CURLcode OpenBodyFile(EasySlot& slot, const CCurlHttpRequest& request,
                                 CurlHeaderList& headers);
    void RunTransfers();
    void StartPendingRequests();
    CURLcode Configure(EasySlot& slot, CCurlHttpResponse& response, CurlHeaderList& headers,
                       const Limits& limits);
    int CompleteFinishedTransfers();
    // An idle handle, or a new one while fewer than kPoolSize are made; null when none.
    EasySlot* TakeSlot();
    void ReturnToPool(EasySlot* slot);
    // False when the request expects a checksum and the body it brought has another one.
    static bool HasExpectedChecksum(const CCurlHttpResponse& response);
    // Closes the slot's body file. A file kept is the requester's, or put in place at the
    // request's target; one that is not is removed, unless it may be resumed (cut off).
    enum class BodyFileEnd { kKeep, kCutOff, kRemove };
    static void CloseBodyFile(EasySlot& slot, CCurlHttpResponse& response, BodyFileEnd end);
    // Scrambles the finished body file's head and renames it to the request's target; false
    // (the file removed) when that fails.
    static bool PlaceBodyFile(EasySlot& slot, CCurlHttpResponse& response);
    void QueueCompleted(std::unique_ptr<CCurlHttpResponse> response);
    void CallReadyListeners();
    void DropActiveTransfers();

    // File writer thread.
    void RunFileWriter();

    void Stop();

    bool globalInitDone = false;
    CurlShare dnsShare;
    CurlMulti multi;
    std::array<EasySlot, kPoolSize> slots;
    // Slots whose handle is made, from the first; made when a transfer first needs it.
    size_t made = 0;
    // Idle handles, used last in first out. Transfer thread only once started.
    std::vector<EasySlot*> idle;
    // Transfer thread only.
    std::vector<ActiveTransfer> active;

    ostlib::sync::lock::CCSLock pendingLock;
    std::deque<std::unique_ptr<CCurlHttpRequest>> pending;
    Limits limits;

    ostlib::sync::lock::CCSLock completedLock;
    std::vector<std::unique_ptr<CCurlHttpResponse>> completed;

    // Held while the listeners run, so that a removal waits for a running call.
    ostlib::sync::lock::CCSLock listenersLock;
    std::vector<std::pair<ReadyListenerId, std::function<void()>>> readyListeners;

    ostlib::sync::lock::CCSLock writeLock;
    std::condition_variable_any writeQueued;
    std::vector<std::unique_ptr<CCurlHttpResponse>> writeQueue;

    // 1 while stopped (also before Start), 0 while running.
    std::atomic<int> stopFlag{1};
    std::thread transferThread;
    std::thread fileWriterThread;
};

}  // namespace launcher
