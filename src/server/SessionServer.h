#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/OpenFiles.h"
#include "server/ServerSocket.h"
#include "server/WebSocket.h"
#include "support/Lock.h"

namespace launcher {

class CCurlHttpResponse;
enum class ChecksumKind;
enum class ReadyListenerId : uint64_t;

using ostlib::inet::socket::CDataPacket;
using ostlib::inet::socket::Ipv4Address;
using ostlib::inet::socket::RecvBuffer;
using ostlib::inet::socket::SocketHandle;

// The wire protocol of the local resource server. Little-endian throughout.
//
// Packet: proto header (u32 kProtoHeader), length (u32, the bytes behind these 8), command (u8),
// payload. A text travels as a protocol string: count (u16), that many bytes, a 0 byte.
inline constexpr uint32_t kProtoHeader = 0xCCEECCFFu;
inline constexpr size_t kPacketHeadBytes = 8;
// A client packet with a longer length field closes its connection.
inline constexpr uint32_t kMaxPacketLength = 1024 * 1024;
// A connection whose first data is exactly this long gets the policy answer.
inline constexpr int kPolicyRequestBytes = 23;
inline constexpr std::string_view kPolicyText =
    "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\" "
    "to-ports=\"*\"/></cross-domain-policy>";

enum Command : uint8_t {
    kCommandSetAddresses = 1,
    kCommandGetFile = 2,
};

// Longest texts the commands take: SetAddresses' fields and GetFile's text and name.
inline constexpr size_t kAddressBufferBytes = 256;
inline constexpr size_t kRequestTextBufferBytes = 128;
// Texts of SetAddresses and GetFile's name may convert to this many UTF-16 units with a
// terminator.
inline constexpr size_t kConversionUnits = 128;
// Longest local path (UTF-16 units) and URL (bytes) a request may lead to.
inline constexpr size_t kMaxLocalPathUnits = 259;
inline constexpr size_t kMaxUrlBytes = 255;
// Longest resource directory (UTF-16 units) and content base URL (bytes) the server takes.
inline constexpr size_t kMaxResourceDirUnits = 259;
inline constexpr size_t kMaxContentBaseUrlBytes = 127;

// A cursor over one packet's payload.
class PacketReader {
public:
    PacketReader(const char* data, size_t length)
        : position(reinterpret_cast<const uint8_t*>(data)), end(position + length) {}

    // 4 bytes little-endian; 1 to 3 remaining bytes form the low bytes; none gives 0.
    int32_t ReadInt32();
    // Copies a protocol string into destination, always terminated, so at most capacity - 1
    // bytes survive. Answers the count the packet gave; copied receives the bytes copied.
    uint16_t ReadString(char* destination, size_t capacity, size_t* copied = nullptr);

    size_t Remaining() const { return static_cast<size_t>(end - position); }

private:
    const uint8_t* position;
    const uint8_t* end;
};

// Appends a protocol string (the count is the length modulo 65536). False without memory.
bool WriteString(CDataPacket* packet, std::string_view text);

// Guards the process-wide hash dictionary while the server reads it and the front loads it.
ostlib::sync::lock::CHandOverLock& DictionaryLock();

// A connection that speaks the framed protocol, over plain TCP or inside WebSocket frames:
// the policy request, the hellos, then packets.
class CCustomZrServerClientSocket : public ostlib::inet::socket::CCustomServerClientSocket {
public:
    // A connection that has not sent its hello this long after it was accepted is closed, and
    // so is one that leaves a packet (or a WebSocket frame) incomplete this long, so that they
    // cannot hold the server's connections. After its hello a connection may stay idle for as
    // long as it likes: the game keeps its connection for hours.
    static constexpr uint64_t kHelloTimeLimitMs = 10000;
    static constexpr uint64_t kIncompletePacketTimeLimitMs = 30000;

    CCustomZrServerClientSocket(SocketHandle handle, const Ipv4Address* peer);
    ~CCustomZrServerClientSocket() override;

    void Disconnected() override;
    // The framing: received bytes in, HandlePacket for every complete packet.
    void ProcessRecvBuffer(RecvBuffer* buffer) override;

    bool IsHelloReceived() const { return helloReceived; }

    // A packet with its head and the command byte written; null without memory.
    CDataPacket* NewReplyPacket(uint8_t command);
    // Writes the length field and queues the packet.
    void FinishPacket(CDataPacket* packet);
    // Queues stream bytes held by a packet; inside a binary frame on a WebSocket connection.
    void QueueStreamPacket(CDataPacket* packet);

protected:
    // Closes the connection when it overstays one of the time limits above.
    void OnRun() override;
    virtual void HandlePacket(uint8_t command, PacketReader& reader) = 0;
    virtual bool CheckHello(const uint8_t* bytes) = 0;
    virtual void OnHelloAccepted() {}
    size_t HeldInputBytes() const override;

    bool helloReceived = false;
    std::wstring clientName;

private:
    enum class Transport { kUndecided, kRaw, kWebSocket };

    // The first bytes decide between a WebSocket handshake and a plain connection.
    void DecideTransport(RecvBuffer* buffer);
    // Unwraps received frames and runs the protocol over the bytes they carry.
    void ProcessFrames(RecvBuffer* buffer);
    // The protocol over stream bytes: answers how many it consumed.
    size_t ProcessStream(const char* data, size_t length);
    // The policy request, the hello and every complete packet of the stream bytes.
    size_t ProcessPackets(const char* data, size_t length);
    // Queues bytes to send as they are.
    void QueueRaw(const void* data, size_t length);

    Transport transport = Transport::kUndecided;
    // The stream ended inside a packet when it was last handled.
    bool partialPacket = false;
    // A packet or frame waits for its rest, since that tick.
    bool incomplete = false;
    uint64_t incompleteSince = 0;
    std::unique_ptr<WebSocketTransport> webSocket;
    // Stream bytes unwrapped from frames and not yet consumed.
    std::string webSocketStream;
};

class CSessionServer;

// Who asked for a file: the connection and the request's numbers, returned untouched.
struct RequestTag {
    int connectionId = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
    int32_t param3 = 0;
};

// What a finished download brings back to the connection that asked.
struct FetchedFile {
    RequestTag tag;
    std::string_view text;
    bool failed = false;
    // The body's length; its bytes when the download succeeded, in memory or else in file
    // (the cached file it was put in place as, open, its head scrambled).
    size_t size = 0;
    const uint8_t* body = nullptr;
    std::shared_ptr<const platform::UniqueFile> file;
    std::string_view url;
    std::filesystem::path targetPath;
    // It failed because what arrived is not what the dictionary lists.
    bool checksumMismatch = false;
};

// One connection of the local resource server.
class CSessionClient : public CCustomZrServerClientSocket {
public:
    CSessionClient(SocketHandle handle, const Ipv4Address* peer, CSessionServer* server, int id);

    int GetId() const { return id; }
    uint64_t GetDisconnectTime() const { return disconnectTime; }

    // Take the text with a separator appended when it has none; false (nothing changes) when
    // the result is longer than its field holds.
    bool SetLocalDir(const std::filesystem::path& directory);
    bool SetContentBase(std::string_view base);

    // Builds the answer of a finished download (file service).
    void AnswerFetched(const FetchedFile& fetched);

protected:
    void OnDisconnected() override;
    void OnRun() override;
    void HandlePacket(uint8_t command, PacketReader& reader) override;
    bool CheckHello(const uint8_t* bytes) override;
    void OnHelloAccepted() override;

private:
    void SetAddresses(PacketReader& reader);
    // The file service: answers from the cache or starts a download.
    void GetFile(PacketReader& reader);
    enum class CacheAnswer { kAnswered, kNotCurrent, kThroughLink };
    // Answers with the cached file when it is current. kThroughLink: a symbolic link is on the
    // way from the local directory to the file (nothing is answered or fetched then).
    // An update file (stampAtUpdate not null) is current while it has the stamp the update left
    // it with, and is answered as it lies, unscrambled.
    CacheAnswer AnswerFromCache(int32_t param1, int32_t param2, int32_t param3,
                                std::string_view text, std::string_view name, ChecksumKind kind,
                                const std::filesystem::path& relative,
                                const std::filesystem::path& localPath,
                                const std::optional<platform::FileStamp>* stampAtUpdate);

    int id;
    CSessionServer* server;
    uint64_t disconnectTime = 0;
    uint64_t nextTrimTime = 0;
    // The cache folder, ending with a separator; empty until set.
    std::filesystem::path localDir;
    // The content server's base URL, ending with "/"; empty until set.
    std::string contentBase;
};

// The local resource server: a server socket whose connections are CSessionClient objects,
// with the HTTP client's answers dispatched on its processing thread.
class CSessionServer : public ostlib::inet::socket::CCustomServerSocket {
public:
    CSessionServer();
    ~CSessionServer() override;

    // Texts copied into every new connection. False (nothing changes) when too long.
    bool SetResourceDir(const std::filesystem::path& directory);
    bool SetContentBaseUrl(std::string_view url);
    std::filesystem::path GetResourceDir();
    // Files of the update in the resource directory, by their names as the game asks for them,
    // given when the update has brought them up to date: each is taken as current while it stays
    // as it is now (or at a later SetResourceDir).
    void SetUpdateFiles(const std::vector<std::string>& names);
    // True when the path is one of the update's files; stampAtUpdate (when given) receives the
    // stamp the file had when it was given, or nothing when it could not be opened then.
    bool IsUpdateFile(const std::filesystem::path& path,
                      std::optional<platform::FileStamp>* stampAtUpdate = nullptr);
    // The files answered from lately, kept open.
    OpenFiles& KeptFiles() { return keptFiles; }

    // A request that waits for a download.
    struct Waiter {
        RequestTag tag;
        std::string text;
    };

    // Adds the request to the download of url into targetPath; true when that download is
    // already running, false when the caller starts it (processing thread).
    bool JoinDownload(const std::string& url, const std::filesystem::path& targetPath,
                      Waiter waiter);
    // The download of url into targetPath could not be started: its requests are forgotten.
    void ForgetDownload(const std::string& url, const std::filesystem::path& targetPath);
    // Whether url may be downloaded again: a listed resource whose downloads brought another
    // checksum kMaxMismatchedFetches times is not fetched again while the server runs (the
    // content server keeps sending an error page or another file; fetching it for every
    // request of the game would only load it). Processing thread.
    static constexpr int kMaxMismatchedFetches = 3;
    bool MayFetch(const std::string& url) const;

    // Completion function of every download; userData is the server. Safe on any thread.
    static void OnFileFetched(void* userData, CCurlHttpResponse* response);

    void SingleRun() override;

protected:
    ostlib::inet::socket::CCustomServerClientSocket* CreateClientSocket(
        SocketHandle handle, const Ipv4Address* peer) override;
    void ProcessClients() override;
    void OnProcessThreadStart() override;
    void OnProcessThreadStop() override;

private:
    // A download delivered on another thread, copied for the processing thread.
    struct QueuedFetch {
        explicit QueuedFetch(const FetchedFile& fetched);
        FetchedFile View() const;

        FetchedFile file;
        std::string text;
        std::string url;
        std::vector<uint8_t> body;
    };

    // Downloads may end after the server is gone: their completion finds only registered
    // servers.
    void RegisterForFetches();
    void UnregisterForFetches();
    void AnswerFetched(const FetchedFile& fetched);
    // Answers the downloads that other threads delivered.
    void AnswerQueuedFetches();
    void FindUpdatePathsLocked();

    ostlib::sync::lock::CCSLock addressLock;
    std::filesystem::path resourceDir;
    std::string contentBaseUrl;
    std::vector<std::string> updateFiles;
    // Where the update files lie, made normal, their file names and their stamps, kept as the
    // directory or the names are set: a request's path is compared with them.
    struct UpdatePath {
        std::filesystem::path normal;
        std::filesystem::path::string_type name;
        std::optional<platform::FileStamp> stamp;
    };
    std::vector<UpdatePath> updatePaths;
    OpenFiles keptFiles;
    // Running downloads of the file service, by URL and target, with the requests that wait for
    // each (processing thread only).
    std::map<std::pair<std::string, std::filesystem::path>, std::vector<Waiter>> downloads;
    // Downloads whose checksum was not the dictionary's, by URL (processing thread only).
    std::map<std::string, int> mismatchedFetches;
    // Guarded by the process-wide fetch lock (see SessionServer.cpp).
    std::vector<QueuedFetch> queuedFetches;
    // The HTTP client's ready listener that wakes the processing thread, while it runs.
    ReadyListenerId readyListener{};
};

}  // namespace launcher
