/*
 * Implements the socket-free WebSocket server side: Handshake checks the opening request and
 * builds the 101 answer or a refusal, and Decode runs a byte-driven state machine over received
 * frames. Decode collects each frame head byte by byte into head_, checks it as the first and
 * second bytes arrive, then unmasks payload bytes into the inner stream (data frames) or control_
 * (control frames). EndFrame resets the head state, and for control frames FinishControlFrame
 * queues the pong or close answer. Any failure appends a close frame and moves status_ off kOpen,
 * which stops every later Decode call. The encode helpers write unmasked server frames.
 */
#include "server/WebSocket.h"

#include <algorithm>
#include <optional>

#include "support/Base64.h"
#include "support/Crypto.h"
#include "support/Log.h"
#include "support/Strings.h"
#include "support/Unicode.h"

namespace launcher {
namespace {

using HandshakeOutcome = WebSocketTransport::HandshakeOutcome;
using HandshakeResult = WebSocketTransport::HandshakeResult;
using DecodeStatus = WebSocketTransport::DecodeStatus;
using ostlib::string::EqualsIgnoringAsciiCase;
using ostlib::string::TrimBlanks;

constexpr std::string_view kGetPrefix = "GET ";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// The fixed value the WebSocket standard appends to the client's key before hashing; the accept
// value shows that the server read that key.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Bit masks of a frame head: FIN and the reserved bits in the first byte, the mask flag in the
// second.
constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kOpcodeContinuation = 0x0;
constexpr uint8_t kOpcodeText = 0x1;
constexpr uint8_t kOpcodeBinary = 0x2;
constexpr uint8_t kOpcodeClose = 0x8;
constexpr uint8_t kOpcodePing = 0x9;
constexpr uint8_t kOpcodePong = 0xA;
// The standard's payload limit for control frames; AppendClose keeps two of these bytes for the
// status code.
constexpr uint8_t kMaxControlPayload = 125;

constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseUnsupportedData = 1003;
constexpr uint16_t kCloseInvalidData = 1007;
constexpr uint16_t kCloseMessageTooBig = 1009;

// Control opcodes have bit 3 set: close 0x8 and ping 0x9 give true, binary 0x2 gives false.
// Unknown opcodes 0xB to 0xF also give true, but CheckFirstByte rejects them first.
bool IsControl(uint8_t opcode) {
    return (opcode & 0x8) != 0;
}

// Status codes a close frame may carry: the defined ones that are not reserved for local use,
// and those of the registered and private ranges.
bool IsValidCloseCode(uint16_t code) {
    // 1004 to 1006 and 1015 are excluded, so a close frame carrying 1005 fails with 1002.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

// Lengths under 126 go in the second byte; up to 0xFFFF they follow a 126 marker as two big-endian
// bytes; larger ones follow 127 as eight. For example, 300 gives 126, 0x01, 0x2C. The mask bit
// stays clear because server frames are unmasked.
void AppendFrameHead(uint8_t opcode, uint64_t size, std::vector<uint8_t>& out) {
    out.push_back(kFinBit | opcode);
    if (size < 126) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out.push_back(126);
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(size));
    } else {
        out.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(size >> shift));
        }
    }
}

void AppendFrame(uint8_t opcode, std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
    AppendFrameHead(opcode, payload.size(), out);
    out.insert(out.end(), payload.begin(), payload.end());
}

// A close frame: the status code, then a reason text for whoever reads the peer's log.
void AppendClose(uint16_t code, std::string_view reason, std::vector<uint8_t>& out) {
    // The code goes out big-endian and the reason is cut so the payload stays at 125 bytes; a
    // 200-byte reason keeps 123 bytes.
    std::vector<uint8_t> payload = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    payload.insert(payload.end(), reason.begin(),
                   reason.begin() + std::min<size_t>(reason.size(), kMaxControlPayload - 2));
    AppendFrame(kOpcodeClose, payload, out);
}

// --- Handshake ---

HandshakeResult Result(HandshakeOutcome outcome) {
    HandshakeResult result;
    result.outcome = outcome;
    return result;
}

// The longest part of a request's field that a log line shows.
constexpr size_t kMaxLoggedFieldBytes = 200;

// A refusal, logged with its status and why, so that whoever runs a page that cannot connect
// can see the reason.
HandshakeResult Refusal(std::string_view status, std::string_view why,
                        std::string_view extraHeaders = {}) {
    // The answer has no body and asks for closing. Each header in extraHeaders must end with CRLF,
    // as the 426 one does.
    ostlib::Log(ostlib::LogLevel::kError, "WebSocket handshake refused with {}: {}", status, why);
    HandshakeResult result = Result(HandshakeOutcome::kRefused);
    result.answer = "HTTP/1.1 ";
    result.answer += status;
    result.answer += "\r\n";
    result.answer += extraHeaders;
    result.answer += "Connection: close\r\nContent-Length: 0\r\n\r\n";
    return result;
}

// Whether the comma-separated list holds the token (any case).
bool ListHasToken(std::string_view list, std::string_view token) {
    // substr(0, npos) takes the rest of the list, so the last element is also checked before the
    // loop ends. For "keep-alive, Upgrade" the second pass matches "upgrade".
    while (true) {
        const size_t comma = list.find(',');
        if (EqualsIgnoringAsciiCase(TrimBlanks(list.substr(0, comma)), token)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        list.remove_prefix(comma + 1);
    }
}

// The characters HTTP allows in a header name.
bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Control bytes other than a tab (a bare CR or LF among them) have no place in a line.
bool HasControlByte(std::string_view line) {
    // A tab is allowed; a CR or LF here would mean a line was broken by something other than CRLF.
    return std::ranges::any_of(line, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

// 16 bytes in base64: 22 characters and two padding characters.
bool IsKeyOf16Bytes(std::string_view key) {
    // Only the shape is checked; the key is never decoded.
    return key.size() == 24 && key.substr(22) == "==" &&
           std::ranges::all_of(key.substr(0, 22), IsBase64Char);
}

std::optional<std::string> AcceptValue(std::string_view key) {
    // The accept value is base64 of SHA-1 over the key followed by the GUID. A failed hash gives
    // nothing, which Handshake answers with 500.
    std::string input(key);
    input += kAcceptGuid;
    auto digest = crypto::Sha1(input);
    if (!digest) {
        return std::nullopt;
    }
    return EncodeBase64(*digest);
}

// What the handshake needs from the header fields. A field that may occur at most once is
// unset while absent.
struct RequestFields {
    // The views point into the received bytes and are valid only while those bytes live.
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> key;
    std::optional<std::string_view> version;
    bool upgradeWebSocket = false;
    bool connectionUpgrade = false;
};

bool ReadRequestLine(std::string_view line) {
    // The tab needs its own check because HasControlByte lets it through. The target runs up to
    // the first space, so "GET  /x HTTP/1.1" (space at 0) and a target holding a space both fail.
    if (HasControlByte(line) || line.find('\t') != std::string_view::npos ||
        !line.starts_with(kGetPrefix)) {
        return false;
    }
    line.remove_prefix(kGetPrefix.size());
    const size_t space = line.find(' ');
    return space != 0 && space != std::string_view::npos && line.substr(space + 1) == "HTTP/1.1";
}

// Records one header line; false when it is malformed or repeats a single field.
bool ReadHeaderLine(std::string_view line, RequestFields& fields) {
    const size_t colon = line.find(':');
    // A colon at 0 means an empty name.
    if (HasControlByte(line) || colon == 0 || colon == std::string_view::npos) {
        return false;
    }
    const std::string_view name = line.substr(0, colon);
    if (!std::ranges::all_of(name, IsTokenChar)) {
        return false;  // also a folded line, which begins with a blank
    }
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    const std::pair<std::string_view, std::optional<std::string_view>*> singles[] = {
        {"host", &fields.host},
        {"origin", &fields.origin},
        {"sec-websocket-key", &fields.key},
        {"sec-websocket-version", &fields.version},
    };
    // A field given twice is refused, even when its first value was empty.
    for (const auto& [singleName, field] : singles) {
        if (EqualsIgnoringAsciiCase(name, singleName)) {
            if (field->has_value()) {
                return false;
            }
            *field = value;
            return true;
        }
    }
    // Upgrade and Connection may repeat; a token found in any occurrence counts.
    if (EqualsIgnoringAsciiCase(name, "upgrade")) {
        fields.upgradeWebSocket = fields.upgradeWebSocket || ListHasToken(value, "websocket");
    } else if (EqualsIgnoringAsciiCase(name, "connection")) {
        fields.connectionUpgrade = fields.connectionUpgrade || ListHasToken(value, "upgrade");
    }
    return true;
}

// The fields of a header block (without its final blank line); nothing when it is malformed.
std::optional<RequestFields> ReadRequest(std::string_view block) {
    // The block ends without CRLF, so the last header line finds npos and ends the loop after it
    // is read. A request line alone leaves host unset and is refused.
    size_t lineEnd = block.find(kLineEnd);
    if (!ReadRequestLine(block.substr(0, lineEnd))) {
        return std::nullopt;
    }
    RequestFields fields;
    while (lineEnd != std::string_view::npos) {
        block.remove_prefix(lineEnd + kLineEnd.size());
        lineEnd = block.find(kLineEnd);
        if (!ReadHeaderLine(block.substr(0, lineEnd), fields)) {
            return std::nullopt;
        }
    }
    if (!fields.host) {
        return std::nullopt;
    }
    return fields;
}

}  // namespace

WebSocketTransport::WebSocketTransport(uint64_t maxMessageSize) : maxMessageSize_(maxMessageSize) {}

WebSocketTransport::HandshakeResult WebSocketTransport::Handshake(
    std::span<const uint8_t> received) {
    const std::string_view text(reinterpret_cast<const char*>(received.data()), received.size());
    // Only the bytes received so far are compared, so "GE" keeps waiting while a TLS hello is
    // kNotHttp at once. An empty input also waits.
    const size_t prefix = std::min(text.size(), kGetPrefix.size());
    if (text.substr(0, prefix) != kGetPrefix.substr(0, prefix)) {
        return Result(HandshakeOutcome::kNotHttp);
    }
    // The whole blank-line terminator must lie within the first kMaxHandshakeSize bytes. Without
    // it, 8192 or more bytes are refused and fewer wait for more.
    const size_t end = text.substr(0, kMaxHandshakeSize).find(kHeaderEnd);
    if (end == std::string_view::npos) {
        if (text.size() >= kMaxHandshakeSize) {
            return Refusal("431 Request Header Fields Too Large", "header block too long");
        }
        return Result(HandshakeOutcome::kNeedMore);
    }

    // The block excludes the final CRLFCRLF, as ReadRequest expects.
    const std::optional<RequestFields> fields = ReadRequest(text.substr(0, end));
    if (!fields) {
        return Refusal("400 Bad Request", "malformed request");
    }
    // A request without Origin passes. The logged value is cut to kMaxLoggedFieldBytes.
    if (fields->origin && *fields->origin != kLauncherPageOrigin &&
        *fields->origin != kLauncherWebViewPageOrigin) {
        const std::string why = "Origin " +
                                std::string(fields->origin->substr(0, kMaxLoggedFieldBytes)) +
                                " is not the launcher page's";
        return Refusal("403 Forbidden", why);
    }
    if (!fields->upgradeWebSocket || !fields->connectionUpgrade) {
        return Refusal("400 Bad Request", "no WebSocket upgrade asked for");
    }
    // An absent version compares unequal to "13" and gets 426 with the supported version.
    if (fields->version != "13") {
        return Refusal("426 Upgrade Required", "WebSocket version other than 13",
                       "Sec-WebSocket-Version: 13\r\n");
    }
    if (!fields->key || !IsKeyOf16Bytes(*fields->key)) {
        return Refusal("400 Bad Request", "Sec-WebSocket-Key missing or malformed");
    }
    const std::optional<std::string> accept = AcceptValue(*fields->key);
    if (!accept) {
        return Refusal("500 Internal Server Error", "the crypto library failed");
    }

    HandshakeResult result = Result(HandshakeOutcome::kAccepted);
    result.answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        *accept + "\r\n\r\n";
    // Bytes behind the blank line are already frame bytes and stay with the caller.
    result.consumed = end + kHeaderEnd.size();
    return result;
}

// --- Frames ---

WebSocketTransport::DecodeStatus WebSocketTransport::Decode(std::span<const uint8_t> bytes,
                                                            std::vector<uint8_t>& inner,
                                                            std::vector<uint8_t>& out) {
    // Head bytes go through one at a time and payload in bulk. After a failure or close, the rest
    // of the buffer is left undecoded.
    size_t pos = 0;
    while (status_ == DecodeStatus::kOpen && pos < bytes.size()) {
        if (!inPayload_) {
            TakeHeadByte(bytes[pos++], out);
            continue;
        }
        const auto count =
            static_cast<size_t>(std::min<uint64_t>(payloadLeft_, bytes.size() - pos));
        // Control payloads go to control_, so a ping between fragments never enters the stream.
        std::vector<uint8_t>& sink = IsControl(opcode_) ? control_ : inner;
        // The masking key is the last four head bytes: with a 7-bit length headNeeded_ is 6, so
        // the key is head_[2..5]. maskIndex_ carries over between calls, so a payload split across
        // them unmasks correctly.
        const uint8_t* mask = &head_[headNeeded_ - 4];
        const size_t start = sink.size();
        sink.resize(start + count);
        for (size_t i = 0; i < count; ++i) {
            sink[start + i] = bytes[pos + i] ^ mask[(maskIndex_ + i) & 3];
        }
        maskIndex_ += count;
        pos += count;
        payloadLeft_ -= count;
        if (payloadLeft_ == 0) {
            EndFrame(out);
        }
    }
    return status_;
}

void WebSocketTransport::EncodeBinary(std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
    AppendFrame(kOpcodeBinary, payload, out);
}

void WebSocketTransport::EncodeBinaryHead(uint64_t size, std::vector<uint8_t>& out) {
    AppendFrameHead(kOpcodeBinary, size, out);
}

void WebSocketTransport::TakeHeadByte(uint8_t byte, std::vector<uint8_t>& out) {
    // Bytes after the second are taken unchecked; StartPayload validates the length once the head
    // is complete.
    head_[headSize_++] = byte;
    const bool valid = headSize_ == 1   ? CheckFirstByte(out)
                       : headSize_ == 2 ? CheckSecondByte(out)
                                        : true;
    if (valid && headSize_ == headNeeded_) {
        StartPayload(out);
    }
}

bool WebSocketTransport::CheckFirstByte(std::vector<uint8_t>& out) {
    // The opcode is stored before any check, because CheckSecondByte and StartPayload use it.
    opcode_ = head_[0] & 0x0F;
    const bool fin = (head_[0] & kFinBit) != 0;
    uint16_t failure = kCloseProtocolError;
    const char* reason = nullptr;
    if ((head_[0] & kReservedBits) != 0) {
        reason = "reserved bits set";
    } else if (opcode_ == kOpcodeText) {
        failure = kCloseUnsupportedData;  // the stream is binary
        reason = "text frames are not accepted";
    } else if (opcode_ == kOpcodeContinuation) {
        // A continuation is only valid inside a fragmented message, and a new binary frame only
        // outside one.
        reason = inMessage_ ? nullptr : "continuation without a message";
    } else if (opcode_ == kOpcodeBinary) {
        reason = inMessage_ ? "new message inside a fragmented one" : nullptr;
    } else if (opcode_ == kOpcodeClose || opcode_ == kOpcodePing || opcode_ == kOpcodePong) {
        reason = fin ? nullptr : "fragmented control frame";
    } else {
        reason = "unknown opcode";
    }
    if (reason != nullptr) {
        Fail(failure, reason, out);
        return false;
    }
    return true;
}

bool WebSocketTransport::CheckSecondByte(std::vector<uint8_t>& out) {
    const uint8_t length = head_[1] & 0x7F;
    // Client frames must be masked.
    if ((head_[1] & kMaskBit) == 0) {
        Fail(kCloseProtocolError, "unmasked frame", out);
        return false;
    }
    // The 126 and 127 markers also exceed the limit, so control frames never carry extended
    // lengths.
    if (IsControl(opcode_) && length > kMaxControlPayload) {
        Fail(kCloseProtocolError, "control frame too long", out);
        return false;
    }
    // Length 126 needs 2+2+4 = 8 head bytes and 127 needs 14, the full size of head_.
    const size_t lengthBytes = length == 127 ? 8 : length == 126 ? 2 : 0;
    headNeeded_ = 2 + lengthBytes + 4;
    return true;
}

void WebSocketTransport::StartPayload(std::vector<uint8_t>& out) {
    // The extended length is big-endian: after 126, the bytes 0x01, 0x00 give 256.
    const uint8_t length7 = head_[1] & 0x7F;
    uint64_t length = length7;
    if (length7 >= 126) {
        const size_t lengthBytes = length7 == 127 ? 8 : 2;
        length = 0;
        for (size_t i = 0; i < lengthBytes; ++i) {
            length = (length << 8) | head_[2 + i];
        }
    }
    if ((length >> 63) != 0) {
        Fail(kCloseProtocolError, "invalid length", out);
        return;
    }
    if (!IsControl(opcode_)) {
        // messageSize_ never exceeds the limit, so the subtraction cannot wrap.
        if (length > maxMessageSize_ - messageSize_) {
            Fail(kCloseMessageTooBig, "message too big", out);
            return;
        }
        const bool fin = (head_[0] & kFinBit) != 0;
        inMessage_ = !fin;
        messageSize_ = fin ? 0 : messageSize_ + length;
    }
    // Cleared at every frame start so no control payload carries over.
    control_.clear();
    inPayload_ = true;
    payloadLeft_ = length;
    maskIndex_ = 0;
    // An empty frame is finished now, without waiting for more input; an empty close is answered
    // at once.
    if (length == 0) {
        EndFrame(out);
    }
}

void WebSocketTransport::EndFrame(std::vector<uint8_t>& out) {
    // The next byte begins a new two-byte head.
    inPayload_ = false;
    headSize_ = 0;
    headNeeded_ = 2;
    if (IsControl(opcode_)) {
        FinishControlFrame(out);
    }
}

void WebSocketTransport::FinishControlFrame(std::vector<uint8_t>& out) {
    if (opcode_ == kOpcodePing) {
        // The pong echoes the ping's payload.
        AppendFrame(kOpcodePong, control_, out);
    } else if (opcode_ == kOpcodeClose) {
        if (control_.empty()) {
            AppendFrame(kOpcodeClose, {}, out);
            status_ = DecodeStatus::kClosing;
            return;
        }
        const uint16_t code =
            control_.size() >= 2 ? static_cast<uint16_t>(control_[0] << 8 | control_[1]) : 0;
        if (!IsValidCloseCode(code)) {
            Fail(kCloseProtocolError, "invalid close code", out);
            return;
        }
        const std::string_view reason(reinterpret_cast<const char*>(control_.data()) + 2,
                                      control_.size() - 2);
        if (!IsUtf8(reason)) {
            Fail(kCloseInvalidData, "close reason not UTF-8", out);
            return;
        }
        // Echoes the client's code with a fixed reason.
        AppendClose(code, "closing", out);
        status_ = DecodeStatus::kClosing;
    }
    // A pong needs no answer.
}

void WebSocketTransport::Fail(uint16_t code, std::string_view reason, std::vector<uint8_t>& out) {
    // Setting kFailed ends the Decode loop; later calls decode nothing.
    AppendClose(code, reason, out);
    status_ = DecodeStatus::kFailed;
}

}  // namespace launcher
