#include "protocol-client/ProtocolClient.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "support/ProductConstants.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// Begins every packet as four little-endian bytes, FF CC EE CC. ReadPacket refuses a stream that
// does not start with it.
constexpr uint32_t kProtoHeader = 0xCCEECCFFu;
// Binary and continuation frames carry stream data. DecodeFrames queues a frame with any other
// opcode as a control frame.
constexpr uint8_t kOpcodeBinary = 0x2;
constexpr uint8_t kOpcodeContinuation = 0x0;

// The key of RFC 6455's example; its accept value is s3pPLMBiTxaQ9kYGzzhZRbK+xOo=.
constexpr std::string_view kWebSocketKey = "dGhlIHNhbXBsZSBub25jZQ==";

// Reads the first four bytes, least significant first. Every caller makes sure at least four bytes
// are there.
uint32_t LittleEndian32(std::string_view bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    }
    return value;
}

// Reads protocol fields from a payload, failing once a field runs past the end.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : rest(bytes) {}

    // Each read advances past its field only on success and leaves rest untouched on failure.
    bool Int32(int32_t* value) {
        if (rest.size() < 4) {
            return false;
        }
        *value = static_cast<int32_t>(LittleEndian32(rest));
        rest.remove_prefix(4);
        return true;
    }
    bool Byte(uint8_t* value) {
        if (rest.empty()) {
            return false;
        }
        *value = static_cast<uint8_t>(rest[0]);
        rest.remove_prefix(1);
        return true;
    }
    // A string is a two-byte little-endian length, the bytes, and a terminating NUL that must be
    // present. "ab" is 02 00 61 62 00, so at least 5 bytes must remain. The NUL is not copied into
    // text.
    bool String(std::string* text) {
        if (rest.size() < 2) {
            return false;
        }
        size_t count = static_cast<uint8_t>(rest[0]) | static_cast<uint8_t>(rest[1]) << 8;
        if (rest.size() < 3 + count || rest[2 + count] != '\0') {
            return false;
        }
        text->assign(rest.substr(2, count));
        rest.remove_prefix(3 + count);
        return true;
    }
    bool Bytes(size_t count, std::string* bytes) {
        if (rest.size() < count) {
            return false;
        }
        bytes->assign(rest.substr(0, count));
        rest.remove_prefix(count);
        return true;
    }
    bool AtEnd() const { return rest.empty(); }

private:
    std::string_view rest;
};

}  // namespace

// Closes the socket if it is still open.
ProtocolClient::~ProtocolClient() {
    Disconnect();
}

// Disconnect runs first, so a reused client starts in raw mode with empty buffers. A failed
// connect leaves the socket invalid.
bool ProtocolClient::Connect(uint16_t port) {
    Disconnect();
    if (platform::SocketCreateTcp(&socket) != 0) {
        return false;
    }
    platform::Ipv4Address address;
    address.bytes = {127, 0, 0, 1};
    address.port = port;
    if (platform::SocketConnect(socket, address) != 0) {
        Disconnect();
        return false;
    }
    platform::SocketSetNoDelay(socket);
    return true;
}

// Returns the answer head, including its blank line, or nothing when the connect, the send or the
// wait fails. Only a status line starting "HTTP/1.1 101" switches the client to frames. Any other
// head is still returned, and the client stays in raw mode.
std::optional<std::string> ProtocolClient::ConnectWebSocket(uint16_t port,
                                                            std::string_view origin) {
    if (!Connect(port)) {
        return std::nullopt;
    }
    std::string request = "GET /resource HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: " +
                          std::string(kWebSocketKey) + "\r\nSec-WebSocket-Version: 13\r\n";
    // The Origin header is added only when one is given, so a request can also go out without it.
    if (!origin.empty()) {
        request += "Origin: " + std::string(origin) + "\r\n";
    }
    request += "\r\n";
    if (!SendWire(request)) {
        return std::nullopt;
    }
    // Until the answer head is complete the bytes arrive as plain stream bytes.
    Clock::time_point deadline = Clock::now() + kDefaultWait;
    size_t end;
    while ((end = stream.find("\r\n\r\n")) == stream.npos) {
        if (!ReceiveMore(deadline)) {
            return std::nullopt;
        }
    }
    std::string head = stream.substr(0, end + 4);
    stream.erase(0, end + 4);
    if (head.starts_with("HTTP/1.1 101")) {
        webSocket = true;
        // stream now holds only the bytes that followed the head. In raw mode wire is always
        // empty, so the swap moves those bytes into wire and leaves stream empty, and DecodeFrames
        // turns any frames that arrived with the head into stream data.
        wire.swap(stream);
        DecodeFrames();
    }
    return head;
}

// Only resets fields, so it can run on a client that is already closed.
void ProtocolClient::Disconnect() {
    if (socket != platform::kInvalidSocket) {
        platform::SocketClose(socket);
        socket = platform::kInvalidSocket;
    }
    webSocket = false;
    closed = false;
    wire.clear();
    stream.clear();
    controlFrames.clear();
}

// SocketSend may send only part of the bytes, so it loops. A zero or negative result ends with
// false, and by then a prefix may already have gone out.
bool ProtocolClient::SendWire(std::string_view bytes) {
    while (!bytes.empty()) {
        int sent = platform::SocketSend(socket, bytes.data(), static_cast<int>(bytes.size()));
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Every frame goes out with the mask bit set. Lengths below 126 fit in the second byte. A 300-byte
// payload is written as 0xFE then 01 2C, and anything over 0xFFFF is written as 127 and eight
// big-endian bytes.
bool ProtocolClient::SendFrame(uint8_t opcode, bool final, std::string_view payload) {
    std::string frame;
    frame += static_cast<char>((final ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else if (payload.size() <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size());
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>(static_cast<uint64_t>(payload.size()) >> shift);
        }
    }
    // One generator serves every call and is seeded with a fixed number, so the masks follow the
    // same sequence in each run.
    static std::mt19937 random(12345);
    char mask[4];
    for (char& byte : mask) {
        byte = static_cast<char>(random());
    }
    frame.append(mask, 4);
    // Payload byte i is XORed with mask byte i mod 4.
    for (size_t i = 0; i < payload.size(); ++i) {
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return SendWire(frame);
}

// In WebSocket mode each call sends exactly one final binary frame.
bool ProtocolClient::Send(std::string_view bytes) {
    return webSocket ? SendFrame(kOpcodeBinary, true, bytes) : SendWire(bytes);
}

bool ProtocolClient::SendHello() {
    return Send(std::string_view(reinterpret_cast<const char*>(launcher::kClientHello.data()),
                                 launcher::kClientHello.size()));
}

// Succeeds only when four bytes arrive before the wait ends and they equal the first four of the
// server hello. The four bytes are consumed either way.
bool ProtocolClient::ReadServerHello(Wait wait) {
    std::string hello;
    return ReadExact(4, &hello, wait) &&
           std::memcmp(hello.data(), launcher::kServerHello.data(), 4) == 0;
}

// Waits for the socket to become readable and then receives once. It returns true after appending
// bytes, and false on timeout, wait error, invalid socket or a closed peer. A zero or negative
// receive sets closed, so later calls return false at once.
bool ProtocolClient::ReceiveMore(Clock::time_point deadline) {
    if (socket == platform::kInvalidSocket || closed) {
        return false;
    }
    for (;;) {
        // The remaining time is clamped at zero, so once the deadline has passed the wait only
        // polls.
        auto left = std::chrono::duration_cast<Wait>(deadline - Clock::now()).count();
        platform::SocketWaiter::Entry entry;
        entry.socket = socket;
        if (waiter.Wait(&entry, 1, static_cast<int>(std::max<int64_t>(left, 0))) < 0) {
            return false;
        }
        if (!entry.readable) {
            if (Clock::now() >= deadline) {
                return false;
            }
            continue;
        }
        char buffer[65536];
        int received = platform::SocketRecv(socket, buffer, sizeof buffer);
        if (received <= 0) {
            closed = true;
            return false;
        }
        wire.append(buffer, static_cast<size_t>(received));
        if (webSocket) {
            DecodeFrames();
        } else {
            // In raw mode everything goes straight to stream, so wire is empty between calls.
            stream += wire;
            wire.clear();
        }
        return true;
    }
}

// Decodes as many whole frames as wire holds and leaves a partial frame in place for the next
// receive. Server frames are read without a mask key.
void ProtocolClient::DecodeFrames() {
    for (;;) {
        if (wire.size() < 2) {
            return;
        }
        auto first = static_cast<uint8_t>(wire[0]);
        auto second = static_cast<uint8_t>(wire[1]);
        size_t headSize = 2;
        uint64_t length = second & 0x7F;
        // The & 0x7F drops the mask bit. A second byte of 0x7E gives 126, so the length is the
        // next two bytes, big-endian, and headSize is 4. A value of 127 means eight length bytes
        // and a headSize of 10.
        if (length == 126) {
            headSize = 4;
        } else if (length == 127) {
            headSize = 10;
        }
        if (wire.size() < headSize) {
            return;
        }
        if (headSize > 2) {
            length = 0;
            for (size_t i = 2; i < headSize; ++i) {
                length = length << 8 | static_cast<uint8_t>(wire[i]);
            }
        }
        if (wire.size() < headSize + length) {
            return;
        }
        Frame frame;
        frame.opcode = first & 0x0F;
        frame.final = (first & 0x80) != 0;
        frame.payload = wire.substr(headSize, length);
        wire.erase(0, headSize + length);
        // Data payloads are joined in arrival order whatever their final flag. Text, close, ping
        // and pong frames are kept whole in the queue.
        if (frame.opcode == kOpcodeBinary || frame.opcode == kOpcodeContinuation) {
            stream += frame.payload;
        } else {
            controlFrames.push_back(std::move(frame));
        }
    }
}

// Removes exactly count bytes and leaves the rest. On timeout nothing is removed.
bool ProtocolClient::ReadExact(size_t count, std::string* bytes, Wait wait) {
    Clock::time_point deadline = Clock::now() + wait;
    while (stream.size() < count) {
        if (!ReceiveMore(deadline)) {
            return false;
        }
    }
    bytes->assign(stream, 0, count);
    stream.erase(0, count);
    return true;
}

// A packet is the header (4 bytes), a length (4), a command byte and length-1 bytes of payload. A
// length of 11 means a 10-byte payload and 19 bytes in all. One deadline covers both waits, and on
// any failure nothing is consumed.
bool ProtocolClient::ReadPacket(uint8_t* command, std::string* payload, Wait wait) {
    Clock::time_point deadline = Clock::now() + wait;
    while (stream.size() < 8) {
        if (!ReceiveMore(deadline)) {
            return false;
        }
    }
    if (LittleEndian32(stream) != kProtoHeader) {
        return false;
    }
    uint32_t length = LittleEndian32(std::string_view(stream).substr(4));
    // The length counts the command byte, so zero cannot be a packet.
    if (length == 0) {
        return false;
    }
    while (stream.size() < 8 + static_cast<size_t>(length)) {
        if (!ReceiveMore(deadline)) {
            return false;
        }
    }
    *command = static_cast<uint8_t>(stream[8]);
    payload->assign(stream, 9, length - 1);
    stream.erase(0, 8 + static_cast<size_t>(length));
    return true;
}

// Only command 2 is accepted. A packet with any other command is still consumed and reported as
// nothing.
std::optional<ProtocolClient::FileAnswer> ProtocolClient::ReadFileAnswer(Wait wait) {
    uint8_t command;
    std::string payload;
    if (!ReadPacket(&command, &payload, wait) || command != 2) {
        return std::nullopt;
    }
    return ParseFileAnswer(payload);
}

// Gathers bytes until the deadline passes or the peer closes, then hands back everything in stream
// and empties it.
std::string ProtocolClient::ReadAvailable(Wait wait) {
    Clock::time_point deadline = Clock::now() + wait;
    while (ReceiveMore(deadline)) {
    }
    std::string bytes;
    bytes.swap(stream);
    return bytes;
}

// Reports whether the peer closed before the deadline. received gets a copy of stream, which keeps
// its bytes.
bool ProtocolClient::WaitClosed(Wait wait, std::string* received) {
    Clock::time_point deadline = Clock::now() + wait;
    while (ReceiveMore(deadline)) {
    }
    if (received != nullptr) {
        *received = stream;
    }
    return closed;
}

// Frames already decoded are returned without waiting, in the order they arrived.
std::optional<ProtocolClient::Frame> ProtocolClient::ReadControlFrame(Wait wait) {
    Clock::time_point deadline = Clock::now() + wait;
    while (controlFrames.empty()) {
        if (!ReceiveMore(deadline)) {
            return std::nullopt;
        }
    }
    Frame frame = std::move(controlFrames.front());
    controlFrames.pop_front();
    return frame;
}

// Builds the same layout that FieldReader::String reads: a two-byte little-endian length, the
// text, then a NUL.
std::string ProtocolClient::ProtocolString(std::string_view text) {
    std::string bytes;
    bytes += static_cast<char>(text.size());
    bytes += static_cast<char>(text.size() >> 8);
    bytes += text;
    bytes += '\0';
    return bytes;
}

// Writes the two's-complement bits least significant byte first, so -1 becomes FF FF FF FF.
std::string ProtocolClient::Int32(int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(bits >> (8 * i));
    }
    return bytes;
}

std::string ProtocolClient::Packet(uint8_t command, std::string_view payload) {
    std::string packet = Int32(static_cast<int32_t>(kProtoHeader));
    // The length is the payload's size plus one for the command byte, matching what ReadPacket
    // expects.
    packet += Int32(static_cast<int32_t>(payload.size() + 1));
    packet += static_cast<char>(command);
    packet += payload;
    return packet;
}

std::string ProtocolClient::SetAddressesPacket(std::string_view localDir,
                                               std::string_view contentBase) {
    return Packet(1, ProtocolString(localDir) + ProtocolString(contentBase));
}

std::string ProtocolClient::GetFilePacket(int32_t param1, int32_t param2, int32_t param3,
                                          std::string_view text, std::string_view name) {
    return Packet(2, Int32(param1) + Int32(param2) + Int32(param3) + ProtocolString(text) +
                         ProtocolString(name));
}

// Expects three int32 fields, a string, a failed byte of 0 or 1, and an int32 size. Then comes a
// URL string when failed, or exactly size bytes of content otherwise. Trailing bytes are refused.
// A negative size converts to a huge count, so Bytes fails on it.
std::optional<ProtocolClient::FileAnswer> ProtocolClient::ParseFileAnswer(
    std::string_view payload) {
    FileAnswer answer;
    FieldReader reader(payload);
    uint8_t failed;
    if (!reader.Int32(&answer.param1) || !reader.Int32(&answer.param2) ||
        !reader.Int32(&answer.param3) || !reader.String(&answer.text) || !reader.Byte(&failed) ||
        failed > 1 || !reader.Int32(&answer.size)) {
        return std::nullopt;
    }
    answer.failed = failed == 1;
    bool complete = answer.failed ? reader.String(&answer.url)
                                  : reader.Bytes(static_cast<size_t>(answer.size), &answer.content);
    if (!complete || !reader.AtEnd()) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace launcher
