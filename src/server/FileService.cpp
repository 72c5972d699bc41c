// The file service: GetFile answers from the resource cache when the cached file is current,
// otherwise downloads the file from the content server and answers when the download ends.

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/CurlHttpClient.h"
#include "net/PartialDownload.h"
#include "net/UrlPath.h"
#include "platform/File.h"
#include "server/ResourceNames.h"
#include "server/SessionServer.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace launcher {
namespace {

using ostlib::Log;
using ostlib::LogLevel;
using ostlib::sync::lock::CCSLock;
using ostlib::sync::lock::ScopedLock;

// The server whose processing thread this is, if any.
thread_local CSessionServer* processingServer = nullptr;

// Guards the set of live servers and their queues of downloads delivered on other threads.
// Neither is ever destroyed: a server destroyed during the process's exit still takes them.
CCSLock& FetchLock() {
    static auto* lock = new CCSLock;
    return *lock;
}

std::set<CSessionServer*>& LiveServers() {
    static auto* servers = new std::set<CSessionServer*>;
    return *servers;
}

// Answers this long or longer that are known to be current leave from their file after the
// head; shorter ones cost less copied than with a second system call.
constexpr size_t kSendFromFileBytes = 16 * 1024;

// Reads the file's first length bytes, whatever its position: a kept handle may have been read
// before.
bool ReadFromStart(platform::FileHandle file, char* destination, size_t length) {
    size_t done = 0;
    while (done < length) {
        auto piece = static_cast<uint32_t>(std::min<size_t>(length - done, 1u << 30));
        int64_t read =
            platform::FileReadAt(file, static_cast<int64_t>(done), destination + done, piece);
        if (read <= 0) {
            return false;
        }
        done += static_cast<size_t>(read);
    }
    return true;
}

// Appends the content of a downloaded file, put in place with its head scrambled: the head
// unscrambled, and for a longer file the rest straight from the file.
bool WriteDownloadedFile(CDataPacket* packet, const FetchedFile& fetched) {
    const size_t copied = fetched.size >= kSendFromFileBytes ? kScrambledHeadBytes : fetched.size;
    if (!packet->Reserve(copied) || !ReadFromStart(fetched.file->Get(), packet->position, copied)) {
        return false;
    }
    ScrambleHead(packet->position, std::min(copied, kScrambledHeadBytes));
    packet->Advance(copied);
    if (copied < fetched.size) {
        packet->AttachFile(fetched.file, static_cast<int64_t>(copied),
                           static_cast<int64_t>(fetched.size - copied));
    }
    return true;
}

uint32_t TickLow32() {
    return static_cast<uint32_t>(ostlib::GetTick64());
}

}  // namespace

void CSessionClient::GetFile(PacketReader& reader) {
    int32_t param1 = reader.ReadInt32();
    int32_t param2 = reader.ReadInt32();
    int32_t param3 = reader.ReadInt32();
    char text[kRequestTextBufferBytes];
    size_t textLength;
    reader.ReadString(text, sizeof text, &textLength);
    char nameBuffer[kRequestTextBufferBytes];
    size_t nameLength;
    uint16_t count = reader.ReadString(nameBuffer, sizeof nameBuffer, &nameLength);
    std::string_view name(nameBuffer, nameLength);
    // Refused requests get no answer and start no download; a name is never cut.
    if (count != nameLength || !IsAcceptableName(name) || localDir.empty()) {
        return;
    }
    std::filesystem::path relative = PathFromUtf8(name);
    // The checksum's type follows from the name as the publisher wrote it.
    const ChecksumKind kind = ChecksumKindOf(relative);
    relative.make_preferred();
    if (Utf16Units(relative) >= kConversionUnits) {
        return;
    }
    std::filesystem::path localPath(localDir.native() + relative.native());
    if (Utf16Units(localPath) > kMaxLocalPathUnits) {
        return;
    }
    // The update's own files (the dictionary, the main movie) lie unscrambled in the resource
    // directory: they are answered as they lie while they are as the update left them, otherwise
    // from the content server, and never rewritten.
    std::optional<platform::FileStamp> stampAtUpdate;
    const bool updateFile = server != nullptr && server->IsUpdateFile(localPath, &stampAtUpdate);
    CacheAnswer answer =
        AnswerFromCache(param1, param2, param3, std::string_view(text, textLength), name, kind,
                        relative, localPath, updateFile ? &stampAtUpdate : nullptr);
    if (answer == CacheAnswer::kAnswered) {
        return;
    }
    if (answer == CacheAnswer::kThroughLink) {
        Log(LogLevel::kError, "gets file {}: a symbolic link is in its path, refused", nameBuffer);
        return;
    }

    std::string url = contentBase;
    url += EncodeUrlPath(name);
    if (url.size() > kMaxUrlBytes) {
        return;
    }
    Log(LogLevel::kInfo, "gets file {},tick={}", nameBuffer, TickLow32());
    if (server == nullptr) {
        return;
    }
    if (!server->MayFetch(url)) {
        Log(LogLevel::kError, "gets file {}: its downloads did not match the dictionary, refused",
            nameBuffer);
        FetchedFile refused;
        refused.tag = {id, param1, param2, param3};
        refused.text = std::string_view(text, textLength);
        refused.failed = true;
        refused.url = url;
        refused.targetPath = localPath;
        AnswerFetched(refused);
        return;
    }
    // Requests for a file that is being downloaded wait for that download.
    if (server->JoinDownload(url, localPath,
                             {{id, param1, param2, param3}, std::string(text, textLength)})) {
        return;
    }
    auto request = std::make_unique<CCurlHttpRequest>();
    request->method = HttpMethod::kGet;
    request->url = url;
    request->targetPath = localPath;
    request->saveToFile = !updateFile;
    // A resource comes into its partial file as it arrives and is put in place once whole and
    // checked; a download cut off goes on from there next time. An update file changed on the
    // server is answered from memory and never stored.
    if (!updateFile) {
        request->bodyFile = PartialPathFor(localPath);
        request->resume = true;
    }
    request->tag = id;
    request->tagText.assign(text, textLength);
    request->tagParam1 = param1;
    request->tagParam2 = param2;
    request->tagParam3 = param3;
    request->userData = server;
    request->onComplete = &CSessionServer::OnFileFetched;
    // A listed resource is checked before it is answered or cached.
    {
        ScopedLock scope(DictionaryLock());
        request->expectedChecksum = HashDictionary::Instance().FindChecksum(name);
    }
    request->checksumKind = kind;
    CCurlHttpClient* http = CCurlHttpClient::GetInstance();
    if (http == nullptr || http->AddRequest(request) != 0) {
        server->ForgetDownload(url, localPath);
    }
}

// A cached file whose checksum is known from its stamp is not read again: its head, remembered
// with the checksum or else read and unscrambled into the answer, goes first, and the rest leaves
// straight from the file. Otherwise the file is read once, into the answer, where its head is
// unscrambled and its checksum taken and remembered. The checksum's type (kind) follows from the
// resource's name, as the publisher computed it, not from the folders of the cache.
CSessionClient::CacheAnswer CSessionClient::AnswerFromCache(
    int32_t param1, int32_t param2, int32_t param3, std::string_view text, std::string_view name,
    ChecksumKind kind, const std::filesystem::path& relative,
    const std::filesystem::path& localPath,
    const std::optional<platform::FileStamp>* stampAtUpdate) {
    // A file answered from lately and unchanged since is answered from the handle kept open.
    // Otherwise the open itself refuses links where the system can; elsewhere the path is looked
    // at component by component first. A missing file met no link on its way.
    platform::FileStamp stamp;
    OpenFiles* keptFiles = server != nullptr ? &server->KeptFiles() : nullptr;
    OpenFiles::Shared file;
    if (keptFiles != nullptr) {
        file = keptFiles->FindUnchanged(localPath, &stamp);
    }
    const bool kept = file != nullptr;
    if (!kept) {
        bool linkMet = false;
        platform::UniqueFile opened(
            platform::FileOpenNoLinks(localPath, platform::FileAccess::kRead, &stamp, &linkMet));
        if (!opened.IsOpen() && linkMet) {
            if (PassesThroughLink(localDir, relative)) {
                return CacheAnswer::kThroughLink;
            }
            opened.Reset(platform::FileOpen(localPath, platform::FileAccess::kRead, &stamp));
        }
        if (!opened.IsOpen()) {
            return CacheAnswer::kNotCurrent;
        }
        file = std::make_shared<platform::UniqueFile>(opened.Release());
    }
    if (stamp.size < 0 || stamp.size > std::numeric_limits<int32_t>::max()) {
        return CacheAnswer::kNotCurrent;
    }
    const bool asStored = stampAtUpdate != nullptr;
    if (asStored && !(stampAtUpdate->has_value() && **stampAtUpdate == stamp)) {
        return CacheAnswer::kNotCurrent;
    }
    int32_t expected = 0;
    ContentCrcCache& crcCache = ContentCrcCache::Instance();
    std::optional<uint32_t> crc;
    bool known = true;
    if (!asStored) {
        {
            ScopedLock scope(DictionaryLock());
            expected = HashDictionary::Instance().LookupChecksum(name);
        }
        if (kind == ChecksumKind::kCrc) {
            crc = crcCache.Find(localPath, stamp, true);
        }
        known = kind != ChecksumKind::kCrc || crc.has_value();
        if (known && ChecksumOf(kind, crc.value_or(0), stamp.size) != expected) {
            return CacheAnswer::kNotCurrent;
        }
    }
    CDataPacket* packet = NewReplyPacket(kCommandGetFile);
    if (packet == nullptr) {
        return CacheAnswer::kNotCurrent;
    }
    auto length = static_cast<size_t>(stamp.size);
    const bool fromFile = known && length >= kSendFromFileBytes;
    const size_t copied = fromFile ? kScrambledHeadBytes : length;
    bool current = packet->WriteInt32(param1) && packet->WriteInt32(param2) &&
                   packet->WriteInt32(param3) && WriteString(packet, text) &&
                   packet->WriteByte(0) && packet->WriteInt32(static_cast<int32_t>(length)) &&
                   packet->Reserve(copied);
    char* content = packet->position;
    // The head of a file sent from the file is remembered with its CRC, unscrambled.
    const bool headRemembered = fromFile && kind == ChecksumKind::kCrc && !asStored;
    if (current && !(headRemembered && crcCache.FindHead(localPath, stamp, content))) {
        current = ReadFromStart(file->Get(), content, copied);
        if (current && !asStored) {
            ScrambleHead(content, std::min(length, kScrambledHeadBytes));
        }
        if (current && headRemembered) {
            crcCache.RememberHead(localPath, stamp, content);
        }
    }
    if (current && !known) {
        uint32_t taken = ContentCrc(content, length);
        crcCache.Remember(localPath, stamp, taken, true);
        current = ChecksumOf(kind, taken, stamp.size) == expected;
    }
    if (!current) {
        packet->Empty();
        QueuePacket(packet);
        return CacheAnswer::kNotCurrent;
    }
    packet->Advance(copied);
    if (fromFile) {
        packet->AttachFile(file, static_cast<int64_t>(copied),
                           stamp.size - static_cast<int64_t>(copied));
    }
    if (keptFiles != nullptr && !kept) {
        keptFiles->Keep(localPath, stamp, std::move(file));
    }
    FinishPacket(packet);
    return CacheAnswer::kAnswered;
}

void CSessionClient::AnswerFetched(const FetchedFile& fetched) {
    Log(LogLevel::kInfo, "get file from remote {},tick={},usetime={}",
        PathToUtf8(fetched.targetPath).c_str(), TickLow32(), 0);
    CDataPacket* packet = NewReplyPacket(kCommandGetFile);
    if (packet == nullptr) {
        return;
    }
    bool written = packet->WriteInt32(fetched.tag.param1) &&
                   packet->WriteInt32(fetched.tag.param2) &&
                   packet->WriteInt32(fetched.tag.param3) && WriteString(packet, fetched.text) &&
                   packet->WriteByte(fetched.failed ? 1 : 0) &&
                   packet->WriteInt32(static_cast<int32_t>(fetched.size)) &&
                   (fetched.failed ? WriteString(packet, fetched.url)
                    : fetched.file ? WriteDownloadedFile(packet, fetched)
                                   : packet->Write(fetched.body, fetched.size));
    if (!written) {
        packet->Empty();
        QueuePacket(packet);
        return;
    }
    FinishPacket(packet);
}

CSessionServer::QueuedFetch::QueuedFetch(const FetchedFile& fetched)
    : file(fetched), text(fetched.text), url(fetched.url) {
    if (!fetched.failed && !fetched.file) {
        body.assign(fetched.body, fetched.body + fetched.size);
    }
}

FetchedFile CSessionServer::QueuedFetch::View() const {
    FetchedFile view = file;
    view.text = text;
    view.url = url;
    view.body = body.data();
    return view;
}

void CSessionServer::OnFileFetched(void* userData, CCurlHttpResponse* response) {
    if (response == nullptr || response->request == nullptr) {
        return;
    }
    auto* server = static_cast<CSessionServer*>(userData);
    const CCurlHttpRequest& request = *response->request;
    FetchedFile fetched;
    fetched.tag = {request.tag, request.tagParam1, request.tagParam2, request.tagParam3};
    fetched.text = request.tagText;
    fetched.failed = !response->succeeded;
    fetched.size = request.bodyFile.empty() ? response->body.size()
                                            : static_cast<size_t>(response->errorPageLength);
    fetched.body = response->body.data();
    fetched.url = request.url;
    fetched.targetPath = request.targetPath;
    fetched.checksumMismatch = response->checksumMismatch;
    if (response->placed) {
        // Answered from the file it became; one that is gone or replaced since, or too long for
        // an answer, fails.
        platform::FileStamp stamp;
        auto file = std::make_shared<platform::UniqueFile>(
            platform::FileOpen(request.targetPath, platform::FileAccess::kRead, &stamp));
        fetched.size = static_cast<size_t>(response->bodyFileLength);
        fetched.failed =
            !file->IsOpen() || static_cast<uint64_t>(stamp.size) != response->bodyFileLength ||
            response->bodyFileLength > static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        if (!fetched.failed) {
            fetched.file = std::move(file);
        }
    }
    if (processingServer == server) {
        server->AnswerFetched(fetched);
        return;
    }
    // Another thread dispatched: the processing thread answers, if the server still exists.
    ScopedLock scope(FetchLock());
    if (LiveServers().count(server) != 0) {
        server->queuedFetches.emplace_back(fetched);
        server->WakeProcessing();
    }
}

bool CSessionServer::JoinDownload(const std::string& url, const std::filesystem::path& targetPath,
                                  Waiter waiter) {
    std::vector<Waiter>& waiting = downloads[{url, targetPath}];
    waiting.push_back(std::move(waiter));
    return waiting.size() > 1;
}

void CSessionServer::ForgetDownload(const std::string& url,
                                    const std::filesystem::path& targetPath) {
    downloads.erase({url, targetPath});
}

bool CSessionServer::MayFetch(const std::string& url) const {
    const auto found = mismatchedFetches.find(url);
    return found == mismatchedFetches.end() || found->second < kMaxMismatchedFetches;
}

void CSessionServer::AnswerFetched(const FetchedFile& fetched) {
    if (fetched.checksumMismatch) {
        ++mismatchedFetches[std::string(fetched.url)];
    }
    std::vector<Waiter> waiting;
    auto found = downloads.find({std::string(fetched.url), fetched.targetPath});
    if (found != downloads.end()) {
        waiting = std::move(found->second);
        downloads.erase(found);
    } else {
        waiting.push_back({fetched.tag, std::string(fetched.text)});
    }
    for (const Waiter& waiter : waiting) {
        FetchedFile answer = fetched;
        answer.tag = waiter.tag;
        answer.text = waiter.text;
        for (int i = clients.Count() - 1; i >= 0; --i) {
            auto* client = static_cast<CSessionClient*>(clients[i]);
            if (client->IsConnected() && client->GetId() == answer.tag.connectionId) {
                client->AnswerFetched(answer);
                break;
            }
        }
    }
}

void CSessionServer::AnswerQueuedFetches() {
    std::vector<QueuedFetch> delivered;
    {
        ScopedLock scope(FetchLock());
        delivered.swap(queuedFetches);
    }
    for (const QueuedFetch& fetched : delivered) {
        AnswerFetched(fetched.View());
    }
}

void CSessionServer::RegisterForFetches() {
    ScopedLock scope(FetchLock());
    LiveServers().insert(this);
}

void CSessionServer::UnregisterForFetches() {
    ScopedLock scope(FetchLock());
    LiveServers().erase(this);
    queuedFetches.clear();
}

void CSessionServer::OnProcessThreadStart() {
    processingServer = this;
    if (CCurlHttpClient* http = CCurlHttpClient::GetInstance()) {
        readyListener =
            http->AddResponseReadyListener([waiter = ProcessWaiter()] { waiter->Wake(); });
    }
}

void CSessionServer::OnProcessThreadStop() {
    if (CCurlHttpClient* http = CCurlHttpClient::GetInstance()) {
        http->RemoveResponseReadyListener(readyListener);
    }
    processingServer = nullptr;
}

}  // namespace launcher
