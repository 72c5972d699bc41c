/*
 * Carries the session protocol over raw TCP or WebSocket, serves its connections and keeps the
 * server's shared settings. Received bytes go through ProcessRecvBuffer. DecideTransport reads the
 * first bytes for a WebSocket handshake, and ProcessFrames or ProcessStream pass the payload to
 * ProcessPackets, which splits packets and calls HandlePacket. Answers are built with
 * NewReplyPacket and FinishPacket, and QueueStreamPacket wraps them in a frame when needed. The
 * server keeps resourceDir, contentBaseUrl and the update paths under addressLock. Its pass serves
 * the clients, then the HTTP responses, then the queued fetches.
 */
#include "server/SessionServer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <span>

#include "net/CurlHttpClient.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/ProductConstants.h"
#include "support/Unicode.h"

namespace launcher {
namespace {

using ostlib::Log;
using ostlib::LogLevel;
using ostlib::sync::lock::CHandOverLock;
using ostlib::sync::lock::ScopedLock;

// 300000 ms is five minutes of lingering for a lost connection. Free packets are trimmed at most
// once per 60000 ms.
constexpr uint64_t kLostConnectionLingerMs = 300000;
constexpr uint64_t kTrimIntervalMs = 60000;
constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";

// The atomic increment gives each connection its own id, whichever thread creates it. The ids
// start at 1.
std::atomic<int> nextConnectionId{1};

// Little-endian: the bytes 01 02 00 00 read as 0x201.
uint32_t ReadU32(const char* at) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(at);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// Stores the value low byte first, the reverse of ReadU32.
void WriteU32(char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<char>(value >> (8 * i));
    }
}

// The directory without a trailing separator, so that its components compare.
std::filesystem::path WithoutTrailingSeparator(std::filesystem::path directory) {
    // For example "/res/" has no filename but does have a relative part, so it becomes "/res". A
    // bare root such as "/" stays as it is.
    if (!directory.has_filename() && directory.has_relative_path()) {
        directory = directory.parent_path();
    }
    return directory;
}

// The local directory a client asks for, resolved, when it lies inside the resource directory.
// Both are compared as the system resolves them, symbolic links included, so that a link inside
// the resource directory cannot lead out of it.
std::optional<std::filesystem::path> InsideResourceDir(std::string_view text,
                                                       const std::filesystem::path& resourceDir) {
    // A NUL byte would cut the path short at the system call. With no resource directory set,
    // every request is refused.
    if (text.find('\0') != text.npos || resourceDir.empty()) {
        return std::nullopt;
    }
    std::filesystem::path candidate = PathFromUtf8(text);
    if (!candidate.is_absolute()) {
        return std::nullopt;
    }
    std::error_code error;
    // weakly_canonical resolves the existing prefix, links included, and normalizes the rest, so
    // ".." components cannot climb out after the check.
    candidate = WithoutTrailingSeparator(std::filesystem::weakly_canonical(candidate, error));
    if (error) {
        return std::nullopt;
    }
    std::filesystem::path base =
        WithoutTrailingSeparator(std::filesystem::weakly_canonical(resourceDir, error));
    if (error) {
        return std::nullopt;
    }
    // The candidate is inside only when every component of base matches its leading components. So
    // "/res/a" and "/res" itself pass, while "/resx" fails on "resx" versus "res".
    auto [inBase, inCandidate] =
        std::mismatch(base.begin(), base.end(), candidate.begin(), candidate.end());
    if (inBase != base.end()) {
        return std::nullopt;
    }
    return candidate;
}

}  // namespace

// Reads at most four little-endian bytes. When fewer remain, the upper bytes stay zero and the
// reader ends up at its end.
int32_t PacketReader::ReadInt32() {
    size_t available = std::min<size_t>(Remaining(), 4);
    uint32_t value = 0;
    for (size_t i = 0; i < available; ++i) {
        value |= uint32_t{position[i]} << (8 * i);
    }
    position += available;
    return static_cast<int32_t>(value);
}

// The layout is a 2-byte little-endian count, the text, then a 0 byte. The declared count is
// returned even when less was copied, so callers compare it with their capacity. Example: with
// capacity 8 and count 10, 7 bytes are copied and the reader moves past all 10 bytes and the 0
// byte. With fewer than 2 bytes left, it returns 0 and an empty text.
uint16_t PacketReader::ReadString(char* destination, size_t capacity, size_t* copied) {
    size_t taken = 0;
    uint16_t count = 0;
    if (Remaining() < 2) {
        position = end;
    } else {
        count = static_cast<uint16_t>(position[0] | position[1] << 8);
        position += 2;
        size_t text = std::min<size_t>(count, Remaining());
        // One byte of the capacity is kept for the terminator.
        taken = std::min(text, capacity > 0 ? capacity - 1 : 0);
        std::memcpy(destination, position, taken);
        position += text;
        if (Remaining() > 0) {
            ++position;  // the 0 byte behind the text
        }
    }
    if (capacity > 0) {
        destination[taken] = '\0';
    }
    if (copied != nullptr) {
        *copied = taken;
    }
    return count;
}

// Writes the layout ReadString reads: the count low byte first, the text, then a 0 byte. Fails
// when any write fails.
bool WriteString(CDataPacket* packet, std::string_view text) {
    auto count = static_cast<uint16_t>(text.size());
    const char head[2] = {static_cast<char>(count), static_cast<char>(count >> 8)};
    return packet->Write(head, sizeof head) && packet->Write(text.data(), count) &&
           packet->WriteByte(0);
}

CHandOverLock& DictionaryLock() {
    // Never destroyed: a server stopped during the process's exit may still take it.
    static auto* lock = new CHandOverLock;
    return *lock;
}

// ---- framing ----

CCustomZrServerClientSocket::CCustomZrServerClientSocket(SocketHandle handle,
                                                         const Ipv4Address* peer)
    : CCustomServerClientSocket(handle, peer) {}

CCustomZrServerClientSocket::~CCustomZrServerClientSocket() = default;

// Clears the hello state, the name and the WebSocket decoder and stream, so nothing of the lost
// connection's protocol state stays.
void CCustomZrServerClientSocket::Disconnected() {
    CCustomServerClientSocket::Disconnected();
    helloReceived = false;
    clientName.clear();
    webSocket.reset();
    webSocketStream = std::string();
}

// The buffer is routed by transport. A closing connection discards it, WebSocket decodes frames,
// an undecided transport inspects the first bytes, and raw passes straight to packets. Consumed
// bytes are only taken while the connection is still open after processing.
void CCustomZrServerClientSocket::ProcessRecvBuffer(RecvBuffer* buffer) {
    if (!connected || IsClosing()) {
        buffer->Discard();
    } else if (transport == Transport::kWebSocket) {
        // Stream bytes held back by a pause wait behind the frames.
        if (buffer->Unconsumed() > 0 || !webSocketStream.empty()) {
            ProcessFrames(buffer);
        }
    } else if (buffer->Unconsumed() > 0) {
        if (transport == Transport::kUndecided) {
            DecideTransport(buffer);
        } else {
            size_t consumed = ProcessStream(buffer->readPos, buffer->Unconsumed());
            if (connected) {
                buffer->readPos += consumed;
            }
        }
    }
    SwapBuffers();
}

size_t CCustomZrServerClientSocket::HeldInputBytes() const {
    return CCustomServerClientSocket::HeldInputBytes() + webSocketStream.size();
}

// On kNeedMore the bytes stay for the next pass. A non-HTTP start makes the connection raw and
// processes the bytes at once. A refusal sends its answer and closes after sending. An acceptance
// answers, switches to frames and decodes the bytes after the handshake right away.
void CCustomZrServerClientSocket::DecideTransport(RecvBuffer* buffer) {
    auto received = std::span(reinterpret_cast<const uint8_t*>(buffer->readPos),
                              static_cast<size_t>(buffer->Unconsumed()));
    WebSocketTransport::HandshakeResult handshake = WebSocketTransport::Handshake(received);
    switch (handshake.outcome) {
        case WebSocketTransport::HandshakeOutcome::kNeedMore:
            return;
        case WebSocketTransport::HandshakeOutcome::kNotHttp: {
            transport = Transport::kRaw;
            size_t consumed = ProcessStream(buffer->readPos, buffer->Unconsumed());
            if (connected) {
                buffer->readPos += consumed;
            }
            return;
        }
        case WebSocketTransport::HandshakeOutcome::kRefused:
            QueueRaw(handshake.answer.data(), handshake.answer.size());
            buffer->Discard();
            CloseWhenSent();
            return;
        case WebSocketTransport::HandshakeOutcome::kAccepted:
            QueueRaw(handshake.answer.data(), handshake.answer.size());
            transport = Transport::kWebSocket;
            webSocket = std::make_unique<WebSocketTransport>();
            buffer->readPos += handshake.consumed;
            ProcessFrames(buffer);
            return;
    }
}

// All received bytes go to the decoder, which keeps the state of a partial frame itself. Its
// replies are queued before any close. The payload joins webSocketStream, and the part not used by
// ProcessStream stays there for a later pass.
void CCustomZrServerClientSocket::ProcessFrames(RecvBuffer* buffer) {
    std::vector<uint8_t> inner;
    std::vector<uint8_t> out;
    auto received = std::span(reinterpret_cast<const uint8_t*>(buffer->readPos),
                              static_cast<size_t>(buffer->Unconsumed()));
    WebSocketTransport::DecodeStatus status = webSocket->Decode(received, inner, out);
    buffer->readPos += received.size();
    if (!out.empty()) {
        QueueRaw(out.data(), out.size());
    }
    if (status != WebSocketTransport::DecodeStatus::kOpen) {
        CloseWhenSent();
        return;
    }
    webSocketStream.append(inner.begin(), inner.end());
    if (webSocketStream.empty()) {
        return;
    }
    size_t consumed = ProcessStream(webSocketStream.data(), webSocketStream.size());
    if (connected) {
        webSocketStream.erase(0, consumed);
    }
}

// Two timers apply. A connection without a hello is closed after kHelloTimeLimitMs. After the
// hello, the first pass that sees a partial packet or an open frame starts a clock, and waiting
// still after kIncompletePacketTimeLimitMs closes the connection. overstayed treats a tick behind
// since as not overstayed.
void CCustomZrServerClientSocket::OnRun() {
    if (!connected) {
        return;
    }
    const uint64_t now = ostlib::GetTick64();
    auto overstayed = [now](uint64_t since, uint64_t limit) {
        return now >= since && now - since >= limit;
    };
    if (!helloReceived) {
        if (overstayed(connectTime, kHelloTimeLimitMs)) {
            Log(LogLevel::kInfo, "no hello within {} ms, closing",
                static_cast<int>(kHelloTimeLimitMs));
            Close();
        }
        return;
    }
    const bool waiting = partialPacket || (webSocket && webSocket->IsInFrame());
    if (!waiting) {
        incomplete = false;
    } else if (!incomplete) {
        incomplete = true;
        incompleteSince = now;
    } else if (overstayed(incompleteSince, kIncompletePacketTimeLimitMs)) {
        Log(LogLevel::kInfo, "{} packet incomplete for {} ms, closing",
            WideToUtf8(clientName).c_str(), static_cast<int>(kIncompletePacketTimeLimitMs));
        Close();
    }
}

size_t CCustomZrServerClientSocket::ProcessStream(const char* data, size_t length) {
    size_t used = ProcessPackets(data, length);
    // Bytes left over begin a packet whose rest has not arrived, unless the connection waits
    // for its peer to read.
    partialPacket = connected && used < length && !IsInputPaused();
    return used;
}

// A packet is a 4-byte kProtoHeader, a 4-byte length, then a command byte and its body. Before the
// hello, input of exactly kPolicyRequestBytes gets the policy text. Input shorter than the hello
// waits, and a wrong hello closes the connection.
size_t CCustomZrServerClientSocket::ProcessPackets(const char* data, size_t length) {
    size_t used = 0;
    if (!helloReceived) {
        if (length == kPolicyRequestBytes) {
            Log(LogLevel::kInfo, "Send policy datasize= {}", kPolicyRequestBytes);
            if (CDataPacket* packet = AllocPacket()) {
                packet->Empty();
                if (!WriteString(packet, kPolicyText)) {
                    packet->Empty();
                }
                QueueStreamPacket(packet);
            }
            return length;
        }
        if (length >= kClientHello.size()) {
            if (!CheckHello(reinterpret_cast<const uint8_t*>(data))) {
                Log(LogLevel::kInfo, "check 失败，关闭");
                Close();
                return length;
            }
            helloReceived = true;
            clientName = L"Swf Client";
            used = kClientHello.size();
            OnHelloAccepted();
        }
    }
    while (length - used >= kPacketHeadBytes) {
        if (IsInputPaused()) {
            // The peer has not read its earlier answers: the rest waits until it has.
            HoldInput();
            break;
        }
        const char* head = data + used;
        // Resynchronizes by moving one byte at a time until a header reads. For example, two stray
        // bytes before a header give skipped = 2.
        if (ReadU32(head) != kProtoHeader) {
            size_t skipped = 1;
            while (used + skipped + 4 <= length && ReadU32(head + skipped) != kProtoHeader) {
                ++skipped;
            }
            std::string name = WideToUtf8(clientName);
            if (used + skipped + 4 > length) {
                // The last 3 bytes may begin a header.
                Log(LogLevel::kError, "{} recv invalid server data, proto header can not be found",
                    name.c_str());
                // Keeping the last three bytes lets a header split across receives still be found.
                return length - 3;
            }
            Log(LogLevel::kError,
                "{} recv invalid server data, proto header refound after {} bytes", name.c_str(),
                static_cast<int>(skipped));
            used += skipped;
            continue;
        }
        uint32_t packetLength = ReadU32(head + 4);
        if (packetLength > kMaxPacketLength) {
            Log(LogLevel::kError, "{} recv invalid server packet, packet size too big({})",
                WideToUtf8(clientName).c_str(), packetLength);
            Close();
            return length;
        }
        // Compared against the bytes remaining, so the sum cannot overflow.
        if (packetLength > length - used - kPacketHeadBytes) {
            break;  // the rest of the packet has not arrived yet
        }
        used += kPacketHeadBytes + packetLength;
        // A zero length has no command byte, so only its head is skipped.
        if (packetLength == 0) {
            Log(LogLevel::kError, "{} recv invalid server packet, packet size to few({})",
                WideToUtf8(clientName).c_str(), 0);
            continue;
        }
        // The reader covers the body after the command byte.
        PacketReader reader(head + kPacketHeadBytes + 1, packetLength - 1);
        HandlePacket(static_cast<uint8_t>(head[kPacketHeadBytes]), reader);
        if (!connected) {
            return length;
        }
    }
    return used;
}

// Writes the header and command. The length field is left for FinishPacket. A packet that cannot
// be built is handed to QueuePacket emptied, and null is returned.
CDataPacket* CCustomZrServerClientSocket::NewReplyPacket(uint8_t command) {
    CDataPacket* packet = AllocPacket();
    if (packet == nullptr) {
        return nullptr;
    }
    packet->Empty();
    if (!packet->Reserve(kPacketHeadBytes)) {
        QueuePacket(packet);
        return nullptr;
    }
    // Both pointers move past the head, so the command byte lands at offset 8.
    packet->position = packet->dataEnd = packet->memory + kPacketHeadBytes;
    WriteU32(packet->memory, kProtoHeader);
    if (!packet->WriteByte(command)) {
        packet->Empty();
        QueuePacket(packet);
        return nullptr;
    }
    return packet;
}

void CCustomZrServerClientSocket::FinishPacket(CDataPacket* packet) {
    // The length field counts the bytes after the head. A command byte with a 10-byte body gives
    // 11.
    WriteU32(packet->memory + 4, static_cast<uint32_t>(packet->WireLength() - kPacketHeadBytes));
    QueueStreamPacket(packet);
}

// In WebSocket mode the frame head is sized by WireLength and the packet's bytes follow it. Empty
// packets and raw connections are queued unchanged.
void CCustomZrServerClientSocket::QueueStreamPacket(CDataPacket* packet) {
    if (transport == Transport::kWebSocket && packet->Length() > 0) {
        // One frame carries the packet's bytes and its file part, which follows unchanged.
        std::vector<uint8_t> frame;
        WebSocketTransport::EncodeBinaryHead(packet->WireLength(), frame);
        frame.insert(frame.end(), packet->memory, packet->dataEnd);
        packet->Empty();
        if (!packet->Write(frame.data(), frame.size())) {
            packet->Empty();
        }
    }
    QueuePacket(packet);
}

// Queues bytes without framing: handshake answers and the decoder's replies are already in wire
// form.
void CCustomZrServerClientSocket::QueueRaw(const void* data, size_t length) {
    CDataPacket* packet = AllocPacket();
    if (packet == nullptr) {
        return;
    }
    packet->Empty();
    if (!packet->Write(data, length)) {
        packet->Empty();
    }
    QueuePacket(packet);
}

// ---- one connection ----

CSessionClient::CSessionClient(SocketHandle handle, const Ipv4Address* peer, CSessionServer* server,
                               int id)
    : CCustomZrServerClientSocket(handle, peer), id(id), server(server) {}

// A separator is appended, so "/res/a" becomes "/res/a/". The limit applies to the path with its
// separator.
bool CSessionClient::SetLocalDir(const std::filesystem::path& directory) {
    std::filesystem::path taken = directory;
    if (!taken.empty() && taken.has_filename()) {
        taken += std::filesystem::path::preferred_separator;
    }
    if (Utf16Units(taken) > kMaxLocalPathUnits) {
        return false;
    }
    localDir = std::move(taken);
    return true;
}

// The base gets a trailing '/', and it must fit the buffer with its terminator, so its size must
// stay below kAddressBufferBytes.
bool CSessionClient::SetContentBase(std::string_view base) {
    std::string taken(base);
    if (!taken.empty() && taken.back() != '/') {
        taken += '/';
    }
    if (taken.size() >= kAddressBufferBytes) {
        return false;
    }
    contentBase = std::move(taken);
    return true;
}

void CSessionClient::OnDisconnected() {
    disconnectTime = ostlib::GetTick64();
}

// Free packets are trimmed at most once per kTrimIntervalMs.
void CSessionClient::OnRun() {
    CCustomZrServerClientSocket::OnRun();
    uint64_t now = ostlib::GetTick64();
    if (now >= nextTrimTime) {
        TrimFreePackets();
        nextTrimTime = now + kTrimIntervalMs;
    }
}

void CSessionClient::HandlePacket(uint8_t command, PacketReader& reader) {
    switch (command) {
        case kCommandSetAddresses:
            SetAddresses(reader);
            break;
        case kCommandGetFile:
            GetFile(reader);
            break;
        default:
            break;
    }
}

// Compares kClientHello.size() bytes; ProcessPackets only calls it once that many bytes are
// present.
bool CSessionClient::CheckHello(const uint8_t* bytes) {
    return std::equal(kClientHello.begin(), kClientHello.end(), bytes);
}

void CSessionClient::OnHelloAccepted() {
    Log(LogLevel::kInfo, "连接新的客户端,localddr={}", PathToUtf8(localDir).c_str());
    CDataPacket* packet = AllocPacket();
    if (packet == nullptr) {
        return;
    }
    packet->Empty();
    if (!packet->Write(kServerHello.data(), kServerHello.size())) {
        packet->Empty();
    }
    QueueStreamPacket(packet);
}

// Any local process can connect, and these fields decide where files are read and written:
// the local directory must lie inside the resource directory, the content base must be an
// HTTP(S) address. Texts that do not fit their buffers are refused, never cut.
void CSessionClient::SetAddresses(PacketReader& reader) {
    char text[kAddressBufferBytes];
    size_t copied;
    uint16_t count = reader.ReadString(text, sizeof text, &copied);
    // A count at or above the buffer size means the text was cut. A refused first field also skips
    // the second.
    if (count >= kAddressBufferBytes || Utf16UnitsOfUtf8(text) >= kConversionUnits) {
        Log(LogLevel::kInfo, "地址设置error");
        return;
    }
    // Without a server the directory is empty, and InsideResourceDir refuses every path.
    std::filesystem::path resourceDir = server != nullptr ? server->GetResourceDir() : "";
    std::optional<std::filesystem::path> local =
        InsideResourceDir(std::string_view(text, copied), resourceDir);
    if (!local) {
        Log(LogLevel::kError, "本地地址不在资源目录内,忽略{}", text);
    } else {
        Log(LogLevel::kInfo, "本地地址设置为{}", text);
        SetLocalDir(*local);
    }

    count = reader.ReadString(text, sizeof text, &copied);
    if (count >= kAddressBufferBytes || Utf16UnitsOfUtf8(text) >= kConversionUnits) {
        Log(LogLevel::kError, "资源地址设置error");
        return;
    }
    std::string_view base(text, copied);
    // Only the scheme prefix is checked; the rest of the address is taken as sent.
    if (!base.starts_with(kHttpScheme) && !base.starts_with(kHttpsScheme)) {
        Log(LogLevel::kError, "资源地址不是http或https地址,忽略{}", text);
        return;
    }
    Log(LogLevel::kInfo, "资源地址设置为{}", text);
    if (!SetContentBase(base)) {
        Log(LogLevel::kError, "资源地址设置error");
    }
}

// ---- the server ----

CSessionServer::CSessionServer() {
    SetServerName(L"会话");
    // Registered here and unregistered in the destructor, after Stop has ended the passes that
    // answer fetches.
    RegisterForFetches();
}

CSessionServer::~CSessionServer() {
    // Ended while this class's parts still exist: the processing thread uses them.
    Stop();
    UnregisterForFetches();
}

// The length limit is checked before the lock. The update paths are rebuilt for the new directory,
// and the kept files are cleared.
bool CSessionServer::SetResourceDir(const std::filesystem::path& directory) {
    if (Utf16Units(directory) > kMaxResourceDirUnits) {
        return false;
    }
    ScopedLock scope(addressLock);
    resourceDir = directory;
    FindUpdatePathsLocked();
    keptFiles.Clear();
    return true;
}

bool CSessionServer::SetContentBaseUrl(std::string_view url) {
    if (url.size() > kMaxContentBaseUrlBytes) {
        return false;
    }
    ScopedLock scope(addressLock);
    contentBaseUrl = url;
    return true;
}

std::filesystem::path CSessionServer::GetResourceDir() {
    ScopedLock scope(addressLock);
    return resourceDir;
}

void CSessionServer::SetUpdateFiles(const std::vector<std::string>& names) {
    ScopedLock scope(addressLock);
    updateFiles = names;
    FindUpdatePathsLocked();
}

// Must be called with addressLock held. Each name is joined to resourceDir and normalized. A stamp
// is recorded only when the file opens, so a missing file keeps no stamp.
void CSessionServer::FindUpdatePathsLocked() {
    updatePaths.clear();
    if (resourceDir.empty()) {
        return;
    }
    for (const std::string& name : updateFiles) {
        std::filesystem::path normal = (resourceDir / PathFromUtf8(name)).lexically_normal();
        auto fileName = normal.filename().native();
        std::optional<platform::FileStamp> stamp;
        platform::FileStamp taken;
        platform::UniqueFile file(platform::FileOpen(normal, platform::FileAccess::kRead, &taken));
        if (file.IsOpen()) {
            stamp = taken;
        }
        updatePaths.push_back({std::move(normal), std::move(fileName), stamp});
    }
}

// Making a path normal takes a few allocations; most requests name no update file in any
// spelling, as their text does not hold an update file's name.
bool CSessionServer::IsUpdateFile(const std::filesystem::path& path,
                                  std::optional<platform::FileStamp>* stampAtUpdate) {
    ScopedLock scope(addressLock);
    const auto& text = path.native();
    // A cheap substring test comes first. Only a path whose text holds some update file's name is
    // normalized.
    const bool named = std::any_of(updatePaths.begin(), updatePaths.end(), [&](const auto& file) {
        return text.find(file.name) != text.npos;
    });
    if (!named) {
        return false;
    }
    // For example "/res/./upd.bin" passes the substring test and normalizes to "/res/upd.bin",
    // which then matches exactly.
    const std::filesystem::path asked = path.lexically_normal();
    auto found = std::find_if(updatePaths.begin(), updatePaths.end(),
                              [&](const auto& file) { return file.normal == asked; });
    if (found == updatePaths.end()) {
        return false;
    }
    if (stampAtUpdate != nullptr) {
        *stampAtUpdate = found->stamp;
    }
    return true;
}

ostlib::inet::socket::CCustomServerClientSocket* CSessionServer::CreateClientSocket(
    SocketHandle handle, const Ipv4Address* peer) {
    // nothrow turns an allocation failure into a null result instead of an exception.
    auto* client = new (std::nothrow) CSessionClient(handle, peer, this, nextConnectionId++);
    if (client == nullptr) {
        return nullptr;
    }
    // A new connection starts from the server's current directory and content base, read under the
    // lock.
    ScopedLock scope(addressLock);
    if (!contentBaseUrl.empty()) {
        client->SetContentBase(contentBaseUrl);
    }
    if (!resourceDir.empty()) {
        client->SetLocalDir(resourceDir);
    }
    return client;
}

void CSessionServer::SingleRun() {
    // The order within a pass: client passes, then HTTP responses, then queued fetches, so answers
    // made in this pass go out in it.
    CCustomServerSocket::SingleRun();
    if (CCurlHttpClient* http = CCurlHttpClient::GetInstance()) {
        http->DispatchResponses();
    }
    AnswerQueuedFetches();
}

// A lost connection stays listed, idle, for five minutes; at the connection limit lost
// connections are dropped at once, so that they never keep a new one out.
void CSessionServer::ProcessClients() {
    uint64_t now = ostlib::GetTick64();
    // Connections queued by the accept thread join the list first, and any beyond the limit are
    // evicted before the pass. crowded is read once per pass.
    clients.Flush();
    EvictBeyondLimit();
    bool crowded = ClientCount() >= MaxClients();
    // Walking backwards lets RemoveClient(i) shift only entries already visited.
    for (int i = clients.Count() - 1; i >= 0; --i) {
        auto* client = static_cast<CSessionClient*>(clients[i]);
        // A lost connection has nothing left to do in a pass: it only waits here to be removed.
        if (client->IsConnected()) {
            client->SingleRun();
        }
        if (client->IsConnected()) {
            continue;
        }
        uint64_t lost = client->GetDisconnectTime();
        // Example: a connection lost at tick 1000 is removed from tick 301000 on, or at once when
        // crowded.
        if (crowded || (now >= lost && now - lost >= kLostConnectionLingerMs)) {
            RemoveClient(i);
        }
    }
}

}  // namespace launcher
