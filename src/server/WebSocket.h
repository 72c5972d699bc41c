#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The origins of the launcher's own game page: the Qt front end's scheme, and the name the
// Windows front end serves the page at in WebView2 (a reserved name, which no site on the web
// can have). A WebSocket handshake carrying any other Origin is refused, so that web pages in a
// browser cannot reach the resource server.
inline constexpr std::string_view kLauncherPageOrigin = "app://game";
inline constexpr std::string_view kLauncherWebViewPageOrigin = "https://game.invalid";

// The server side of a WebSocket connection, without sockets: it answers the opening handshake
// and turns the client's frames back into the byte stream they carry. The resource server runs
// its usual protocol over that stream and sends every answer as a binary frame.
//
// A connection uses it like this:
//   1. While undecided, pass every byte received so far (nothing consumed yet) to Handshake.
//      kNeedMore: keep the bytes and wait. kNotHttp: the connection is a plain TCP one; the
//      bytes are its first stream bytes. kRefused: send the answer, then close. kAccepted: send
//      the answer, consume `consumed` bytes; the bytes behind them are already frame bytes.
//   2. From then on pass every received byte to Decode, in order, and consume it all. Run the
//      stream protocol over what Decode appended to the inner stream; send what it appended to
//      the outgoing bytes as they are (they are complete frames). When Decode answers anything
//      but kOpen, send the outgoing bytes and close the connection.
//   3. Send every outgoing stream byte wrapped by EncodeBinary, never bare.
class WebSocketTransport {
public:
    // A request whose header block (up to and including its blank line) is longer than this is
    // refused.
    static constexpr size_t kMaxHandshakeSize = 8192;
    // The largest message, one frame or the sum of its fragments: a packet of the stream
    // protocol (at most 1 MiB of body) with room for its head and a few more bytes.
    static constexpr uint64_t kDefaultMaxMessageSize = (1u << 20) + 4096;

    enum class HandshakeOutcome {
        kNeedMore,  // the bytes are a prefix of "GET " or of a request not yet complete
        kNotHttp,   // the first bytes are not "GET ": a plain connection
        kAccepted,
        kRefused,
    };
    struct HandshakeResult {
        HandshakeOutcome outcome = HandshakeOutcome::kNeedMore;
        // kAccepted: the 101 answer; kRefused: the error answer to send before closing.
        std::string answer;
        // kAccepted: the length of the request, blank line included.
        size_t consumed = 0;
    };

    enum class DecodeStatus {
        kOpen,
        kClosing,  // the client sent a close frame; the answering close frame is in `out`
        kFailed,   // the client broke the protocol; a close frame with the reason is in `out`
    };

    explicit WebSocketTransport(uint64_t maxMessageSize = kDefaultMaxMessageSize);

    // Answers the opening handshake in `received`, all bytes received so far. Refusals: 400 for
    // a malformed request (request line other than "GET <target> HTTP/1.1", header line without
    // a token name and colon, folded header line, bare CR or LF, control bytes, no Host, a
    // repeated Host, Origin, Sec-WebSocket-Key or Sec-WebSocket-Version), for a missing
    // "websocket" token in Upgrade or "upgrade" token in Connection, or for a Sec-WebSocket-Key
    // that is not base64 of 16 bytes; 403 for an Origin other than the launcher page's (a
    // request without Origin is accepted); 426 for a Sec-WebSocket-Version other than 13; 431
    // for a header block longer than kMaxHandshakeSize; 500 when the crypto library fails. Every
    // refusal is logged with its status and reason (a refused Origin with its value).
    // Sub-protocols and extensions are not taken up.
    static HandshakeResult Handshake(std::span<const uint8_t> received);

    // Decodes the next received bytes, split anywhere. Payload bytes of binary messages
    // (fragmented or not) are appended to `inner` as they arrive; answers to control frames (a
    // pong with the ping's payload; a close echoing the client's status code) and the close
    // frame of a failure are appended to `out`. Failures, each closing with its status code:
    // an unmasked frame, reserved bits, an unknown opcode, a continuation without a message or
    // a new message inside a fragmented one, a fragmented or over-long control frame, a 64-bit
    // length with the top bit set, a malformed close frame (1002); a text frame (1003); a close
    // reason that is not UTF-8 (1007); a message longer than maxMessageSize (1009). Once the status
    // is no longer kOpen, further bytes are ignored.
    DecodeStatus Decode(std::span<const uint8_t> bytes, std::vector<uint8_t>& inner,
                        std::vector<uint8_t>& out);

    // True while a frame has begun and not ended.
    bool IsInFrame() const { return headSize_ > 0 || inPayload_; }

    // Appends one unmasked, final binary frame carrying the payload.
    static void EncodeBinary(std::span<const uint8_t> payload, std::vector<uint8_t>& out);
    // Appends the head of such a frame for a payload of size bytes; the payload follows as it is.
    static void EncodeBinaryHead(uint64_t size, std::vector<uint8_t>& out);

private:
    // Takes the next byte of a frame head; sets up the frame once the head is complete.
    void TakeHeadByte(uint8_t byte, std::vector<uint8_t>& out);
    // Checks the first two head bytes, as soon as each is there.
    bool CheckFirstByte(std::vector<uint8_t>& out);
    bool CheckSecondByte(std::vector<uint8_t>& out);
    void StartPayload(std::vector<uint8_t>& out);
    // The current frame's payload is complete; the next byte begins a head.
    void EndFrame(std::vector<uint8_t>& out);
    // A complete control frame: ping, pong or close.
    void FinishControlFrame(std::vector<uint8_t>& out);
    // Appends a close frame with the code and a short reason text and ends the stream.
    void Fail(uint16_t code, std::string_view reason, std::vector<uint8_t>& out);

    uint64_t maxMessageSize_;
    DecodeStatus status_ = DecodeStatus::kOpen;

    // The head of the current frame: 2 bytes, up to 8 of extended length, 4 of masking key.
    std::array<uint8_t, 14> head_{};
    size_t headSize_ = 0;
    size_t headNeeded_ = 2;

    // The current frame, once its head is complete.
    bool inPayload_ = false;
    uint8_t opcode_ = 0;
    uint64_t payloadLeft_ = 0;
    size_t maskIndex_ = 0;
    std::vector<uint8_t> control_;  // payload of a control frame, at most 125 bytes

    // A fragmented binary message has begun and not yet ended.
    bool inMessage_ = false;
    uint64_t messageSize_ = 0;
};

}  // namespace launcher
