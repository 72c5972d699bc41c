#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/LargeBuffer.h"
#include "support/TransferProgress.h"
#include "update/Checksum.h"
#include "update/RequestKind.h"

namespace launcher {

// How long a GET may take. A short answer (a small text: game information, hash key, version
// file) must arrive whole within a short time; a download may take as long as it keeps moving.
enum class TransferKind {
    kDownload,
    kShortAnswer,
};

// How a request is sent. A request that names neither GET nor POST (kNone, the default) fails
// when it is started, without traffic.
enum class HttpMethod : int {
    kGet = 0,
    kPost = 1,
    kNone = 2,
};

// Target paths longer than this many UTF-16 units are never written.
inline constexpr size_t kMaxTargetPathUnits = 259;

class CCurlHttpResponse;

// Called with the request's userData and the response. Completion functions run on whichever
// thread dispatches (or on the transfer thread for completeOnWorker requests); they may read
// request and response during the call and must keep no pointer to either.
using HttpCompletion = void (*)(void* userData, CCurlHttpResponse* response);

// One transfer as the requester wants it. Owned by the requester until
// CCurlHttpClient::AddRequest accepts it, by the client afterwards.
class CCurlHttpRequest {
public:
    virtual ~CCurlHttpRequest() = default;

    // Complete on the transfer thread as soon as the transfer ends; nothing is written to a
    // file then.
    bool completeOnWorker = false;
    // Write the body to targetPath when the transfer succeeded (the file writer does, for a
    // body held in memory; a body file is put in place instead, see bodyFile).
    bool saveToFile = true;
    HttpMethod method = HttpMethod::kNone;
    TransferKind transferKind = TransferKind::kDownload;
    std::string url;
    // GET only: when above 0, the whole transfer may take this many milliseconds instead of
    // the client's common GET limit.
    long timeLimitMs = 0;
    // POST data.
    std::vector<uint8_t> body;
    void* userData = nullptr;
    HttpCompletion onComplete = nullptr;
    // POST only: called by libcurl with userData as its first argument.
    curl_xferinfo_callback onProgress = nullptr;
    // GET only: when set, kept current with the bytes received and the announced total while
    // the transfer runs.
    std::shared_ptr<TransferProgress> progress;
    // Extra header lines, each "Name: value".
    std::vector<std::string> headers;
    std::filesystem::path targetPath;
    // GET only: when not empty, the body goes into this file as it arrives instead of into
    // memory. The file is created (or emptied) when the transfer starts, never through a
    // symbolic link; a transfer that does not succeed removes it, after one that does it is the
    // requester's. A file that cannot be created or written fails the transfer.
    //
    // With saveToFile and a targetPath as well, the body file is the target's partial file
    // (PartialPathFor): once the body has arrived whole and checked, its head is scrambled and
    // it is renamed to targetPath (missing folders are made) before the completion function
    // runs, so no file of that name is ever found incomplete. The file writer has nothing to
    // do for such a request.
    std::filesystem::path bodyFile;
    // GET with a bodyFile only: a transfer cut off (the connection lost, the program ended)
    // keeps the bytes that arrived in the body file, with the content server's validator (ETag,
    // else Last-Modified) in a small file beside it (ValidatorPathFor). The next request of
    // that body file asks only for the rest (Range, If-Range with the validator): an answer 206
    // from where the file ends is appended, any other answer (the server ignores ranges, or
    // the file changed there) replaces the body file from the start, and 416 starts over with a
    // request for the whole body. An answer without a validator, or encoded for its way
    // (Content-Encoding), is never resumed.
    bool resume = false;
    // GET only: when set, a body whose checksum (of this kind, as the dictionary takes it)
    // differs fails the transfer, before anything is written or answered: a server's error
    // page sent with status 200, a body cut or changed on its way.
    std::optional<int32_t> expectedChecksum;
    ChecksumKind checksumKind = ChecksumKind::kCrc;
    // Requester's numbers and text, returned untouched.
    int tag = 0;
    std::string tagText;
    int tagParam1 = 0;
    int tagParam2 = 0;
    int tagParam3 = 0;
};

// The outcome of one request; destroying it destroys the request too.
class CCurlHttpResponse {
public:
    explicit CCurlHttpResponse(std::unique_ptr<CCurlHttpRequest> answered)
        : request(std::move(answered)) {}
    virtual ~CCurlHttpResponse() = default;

    std::unique_ptr<CCurlHttpRequest> request;
    // True only when libcurl reported no error and the HTTP status is 200 (206 for a resumed
    // body file).
    bool succeeded = false;
    // Every byte received, also when the transfer failed. No terminating zero. Empty for a
    // request with a bodyFile. A large body has memory of its own (see LargeBufferAllocator).
    std::vector<uint8_t, LargeBufferAllocator<uint8_t>> body;
    // For a request with a bodyFile: the bytes in it and their CRC-32 (of the content, before
    // any scramble), and how many of them an earlier transfer had left there.
    uint64_t bodyFileLength = 0;
    uint32_t bodyFileCrc = 0;
    uint64_t resumedFrom = 0;
    // The body file was put in place at the request's targetPath.
    bool placed = false;
    // For a request with a bodyFile: the length of an error page answered instead (any status
    // but 200, and 206 to a resumed file), which is neither written nor kept.
    uint64_t errorPageLength = 0;
    // A GET's validators, as the server sent them: its strong entity tag (ETag; empty for
    // none or a weak one) and its Last-Modified date.
    std::string entityTag;
    std::string lastModified;
    // The HTTP status; 0 when no response arrived.
    int statusCode = 0;
    // libcurl's error text when the transfer failed or could not start; empty otherwise.
    std::string errorText;
    // The transfer arrived whole, but its checksum differs from the expected one.
    bool checksumMismatch = false;
    // Why it failed; kNone when it succeeded.
    TransferFailure failure = TransferFailure::kNone;
};

}  // namespace launcher
