/*
 * Checks WebSocketTransport in three parts. Decode turns a client's frames into the payload bytes
 * of binary messages (inner) and the server's answers (out), and reports whether the connection is
 * open, closing or failed. EncodeBinary frames the server's data. Handshake reads an HTTP upgrade
 * request and accepts it, refuses it or asks for more bytes. Helpers build client frames with a
 * fixed mask key and requests line by line. Every decode case is fed whole, byte by byte and in
 * 5-byte chunks to a new transport, so results must not depend on where the input is split.
 */
#include "server/WebSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using launcher::WebSocketTransport;
using Outcome = WebSocketTransport::HandshakeOutcome;
using Status = WebSocketTransport::DecodeStatus;

std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string AsText(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Bytes that differ from their neighbours, so that a misplaced mask byte shows.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The i * 7 term alone repeats every 256 bytes; adding i / 251 shifts later stretches, so
        // bytes 256 apart differ and a payload copied from the wrong offset shows.
        text[i] = static_cast<char>(i * 7 + i / 251);
    }
    return text;
}

// Bits of a frame's first byte: FIN is the top bit and the opcode is the low four bits.
constexpr uint8_t kFin = 0x80;
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kText = 0x1;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;

// A frame as a client sends it: the first byte as given, the shortest length form, and the
// payload masked with the key (none: unmasked).
std::string ClientFrame(uint8_t first, std::string_view payload, bool masked = true) {
    // A fixed key keeps frames repeatable; the server has to unmask with whatever key each frame
    // carries.
    const std::array<uint8_t, 4> key = {0x37, 0xFA, 0x21, 0x3D};
    std::string frame(1, static_cast<char>(first));
    const uint8_t maskBit = masked ? 0x80 : 0x00;
    const uint64_t size = payload.size();
    // Lengths up to 125 fit in the second byte. 126 announces a 16-bit length and 127 a 64-bit
    // one, both big-endian: a length of 300 becomes 126, then 0x01, 0x2C.
    if (size < 126) {
        frame += static_cast<char>(maskBit | size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size);
    } else {
        frame += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>(size >> shift);
        }
    }
    if (!masked) {
        return frame + std::string(payload);
    }
    frame.append(key.begin(), key.end());
    for (size_t i = 0; i < payload.size(); ++i) {
        // Each payload byte is XORed with the key byte at its position modulo 4.
        frame += static_cast<char>(payload[i] ^ key[i % 4]);
    }
    return frame;
}

// A masked frame head announcing a 64-bit payload length, without the payload.
std::string Head64(uint8_t first, uint64_t size) {
    // Always uses the 64-bit form, even for sizes that fit a shorter one, and appends a mask key,
    // so the decoder sees a complete head and can judge the length before any payload arrives.
    std::string head = {static_cast<char>(first), static_cast<char>(0x80 | 127)};
    for (int shift = 56; shift >= 0; shift -= 8) {
        head += static_cast<char>(size >> shift);
    }
    return head + "\x01\x02\x03\x04";
}

// Close frames the server sends, by status code.
const std::string kClose1000("\x88\x02\x03\xE8", 4);
// Each frame is FIN with the close opcode, a payload length of 2, and the status in two big-endian
// bytes with no reason; WithoutCloseReason reduces the server's frames to this form.
const std::string kClose1002("\x88\x02\x03\xEA", 4);
const std::string kClose1003("\x88\x02\x03\xEB", 4);
const std::string kClose1007("\x88\x02\x03\xEF", 4);
const std::string kClose1009("\x88\x02\x03\xF1", 4);

// What one Feed produced: the payload bytes of messages, the bytes the server wrote back, and the
// status of the last Decode call.
struct Decoded {
    std::string inner;
    std::string out;
    Status status = Status::kOpen;
};

// Feeds the input in chunks of the given size to a fresh transport.
Decoded Feed(std::string_view input, size_t chunk, uint64_t limit) {
    WebSocketTransport transport(limit);
    std::vector<uint8_t> inner;
    std::vector<uint8_t> out;
    Decoded decoded;
    // A call with no bytes comes first, so an empty input must leave the transport open with
    // nothing written.
    decoded.status = transport.Decode({}, inner, out);
    for (size_t pos = 0; pos < input.size(); pos += chunk) {
        // substr clamps the last chunk to what is left, and status keeps only the last call's
        // result.
        decoded.status = transport.Decode(AsBytes(input.substr(pos, chunk)), inner, out);
    }
    decoded.inner = AsText(inner);
    decoded.out = AsText(out);
    return decoded;
}

struct DecodeCase {
    std::string name;
    std::string input;
    std::string inner;
    std::string out;
    Status status;
    // Cases that set no limit use the transport's default maximum message size.
    uint64_t limit = WebSocketTransport::kDefaultMaxMessageSize;
};

// The server's frames with the reason text of a close frame taken out (into *reason), so that
// the cases name a close by its status code alone.
std::string WithoutCloseReason(const std::string& out, std::string* reason) {
    std::string frames;
    size_t at = 0;
    // Reads only the 7-bit length, which holds for the server frames in these cases, all shorter
    // than 126 bytes.
    while (at + 2 <= out.size()) {
        const size_t length = static_cast<uint8_t>(out[at + 1]) & 0x7F;
        std::string frame = out.substr(at, 2 + length);
        // A close frame longer than 2 bytes carries a reason after its status. The bytes from
        // offset 4 go to *reason, and the frame is rebuilt with length 2 and the same status. A
        // close with no status passes through unchanged.
        if (static_cast<uint8_t>(frame[0]) == (kFin | kClose) && length > 2) {
            *reason = frame.substr(4);
            frame = std::string("\x88\x02", 2) + frame.substr(2, 2);
        }
        frames += frame;
        at += 2 + length;
    }
    return frames;
}

// Every case gives the same result whether its bytes come at once, one by one or in small
// chunks. A close frame with a status code carries a short reason text.
void ExpectDecodes(const DecodeCase& c) {
    // Whole input (at least 1, so the step is never zero), then single bytes, then 5-byte chunks
    // that split heads and mask keys at varied points.
    for (size_t chunk : {std::max<size_t>(c.input.size(), 1), size_t{1}, size_t{5}}) {
        const Decoded decoded = Feed(c.input, chunk, c.limit);
        EXPECT_EQ(decoded.inner, c.inner) << c.name << ", chunks of " << chunk;
        std::string reason;
        EXPECT_EQ(WithoutCloseReason(decoded.out, &reason), c.out)
            << c.name << ", chunks of " << chunk;
        // Only a close with a status must carry a reason: at most 123 bytes (the 125-byte control
        // payload limit less the 2-byte status), all printable ASCII.
        if (c.out.find(std::string("\x88\x02", 2)) != std::string::npos) {
            EXPECT_FALSE(reason.empty()) << c.name;
            EXPECT_LE(reason.size(), 123u) << c.name;
            EXPECT_TRUE(std::all_of(reason.begin(), reason.end(),
                                    [](char ch) { return ch >= ' ' && ch < 0x7F; }))
                << c.name << ": " << reason;
        }
        EXPECT_EQ(decoded.status, c.status) << c.name << ", chunks of " << chunk;
    }
}

TEST(WebSocketDecode, BinaryPayloadsReachTheStream) {
    // 65535 is the largest 16-bit length; 70000 needs the 64-bit form.
    const std::string big16 = Pattern(65535);
    const std::string big64 = Pattern(70000);
    // The last case puts a ping between the fragments of a message: the pong is written at once,
    // and the message is still joined.
    const DecodeCase cases[] = {
        {"one frame", ClientFrame(kFin | kBinary, "hello"), "hello", "", Status::kOpen},
        {"empty frame", ClientFrame(kFin | kBinary, ""), "", "", Status::kOpen},
        {"125 bytes", ClientFrame(kFin | kBinary, Pattern(125)), Pattern(125), "", Status::kOpen},
        {"16-bit length, smallest", ClientFrame(kFin | kBinary, Pattern(126)), Pattern(126), "",
         Status::kOpen},
        {"16-bit length, largest", ClientFrame(kFin | kBinary, big16), big16, "", Status::kOpen},
        {"64-bit length", ClientFrame(kFin | kBinary, big64), big64, "", Status::kOpen},
        {"messages in a row",
         ClientFrame(kFin | kBinary, "ab") + ClientFrame(kFin | kBinary, Pattern(300)) +
             ClientFrame(kFin | kBinary, "cd"),
         "ab" + Pattern(300) + "cd", "", Status::kOpen},
        {"fragments joined",
         ClientFrame(kBinary, "ab") + ClientFrame(kContinuation, "") +
             ClientFrame(kContinuation, Pattern(200)) + ClientFrame(kFin | kContinuation, "ef"),
         "ab" + Pattern(200) + "ef", "", Status::kOpen},
        {"ping between fragments",
         ClientFrame(kBinary, "ab") + ClientFrame(kFin | kPing, "x") +
             ClientFrame(kFin | kContinuation, "cd") + ClientFrame(kFin | kBinary, "ef"),
         "abcdef", "\x8A\x01x", Status::kOpen},
    };
    for (const DecodeCase& c : cases) {
        ExpectDecodes(c);
    }
}

TEST(WebSocketDecode, ControlFramesAreAnswered) {
    const std::string ping125 = Pattern(125);
    // A close answer echoes the client's status. After any close the transport reports kClosing
    // and ignores further bytes, even a ping, while payload already received stays in inner.
    const DecodeCase cases[] = {
        {"ping", ClientFrame(kFin | kPing, "hi"), "", "\x8A\x02hi", Status::kOpen},
        {"empty ping", ClientFrame(kFin | kPing, ""), "", std::string("\x8A\x00", 2),
         Status::kOpen},
        {"largest ping", ClientFrame(kFin | kPing, ping125), "", "\x8A\x7D" + ping125,
         Status::kOpen},
        {"two pings", ClientFrame(kFin | kPing, "a") + ClientFrame(kFin | kPing, "bc"), "",
         "\x8A\x01"
         "a\x8A\x02"
         "bc",
         Status::kOpen},
        {"pong needs no answer", ClientFrame(kFin | kPong, "x") + ClientFrame(kFin | kBinary, "y"),
         "y", "", Status::kOpen},
        {"close with status",
         ClientFrame(kFin | kClose,
                     "\x03\xE8"
                     "bye"),
         "", kClose1000, Status::kClosing},
        {"close with a reason in UTF-8", ClientFrame(kFin | kClose, "\x03\xE8\xC3\xA9t\xC3\xA9"),
         "", kClose1000, Status::kClosing},
        {"close echoes a private status", ClientFrame(kFin | kClose, "\x0F\xA0"), "",
         "\x88\x02\x0F\xA0", Status::kClosing},
        {"close without status", ClientFrame(kFin | kClose, ""), "", std::string("\x88\x00", 2),
         Status::kClosing},
        {"bytes after a close are ignored",
         ClientFrame(kFin | kBinary, "a") + ClientFrame(kFin | kClose, "\x03\xE8") +
             ClientFrame(kFin | kBinary, "b") + ClientFrame(kFin | kPing, "c"),
         "a", kClose1000, Status::kClosing},
        {"close inside a fragmented message",
         ClientFrame(kBinary, "a") + ClientFrame(kFin | kClose, "\x03\xE8"), "a", kClose1000,
         Status::kClosing},
    };
    for (const DecodeCase& c : cases) {
        ExpectDecodes(c);
    }
}

TEST(WebSocketDecode, ProtocolErrorsCloseWithTheirStatus) {
    const std::string unmaskedBig = ClientFrame(kFin | kBinary, Pattern(300), false);
    // Each protocol error writes a single close frame with its status and leaves kFailed. Frames
    // decoded before the error keep their payload and answers, and later bytes are ignored.
    // Control frames need FIN and at most 125 bytes. Close statuses 1005, 999, 2000 and 5000 get
    // 1002, an invalid UTF-8 reason gets 1007, and a text frame gets 1003.
    const DecodeCase cases[] = {
        {"unmasked", ClientFrame(kFin | kBinary, "hello", false), "", kClose1002, Status::kFailed},
        {"unmasked after a good frame",
         ClientFrame(kFin | kBinary, "ok") + ClientFrame(kFin | kBinary, "no", false), "ok",
         kClose1002, Status::kFailed},
        {"unmasked ping", ClientFrame(kFin | kPing, "x", false), "", kClose1002, Status::kFailed},
        {"unmasked 16-bit", unmaskedBig, "", kClose1002, Status::kFailed},
        {"RSV1", ClientFrame(kFin | 0x40 | kBinary, "x"), "", kClose1002, Status::kFailed},
        {"RSV2", ClientFrame(kFin | 0x20 | kBinary, "x"), "", kClose1002, Status::kFailed},
        {"RSV3", ClientFrame(kFin | 0x10 | kBinary, "x"), "", kClose1002, Status::kFailed},
        {"RSV on a ping", ClientFrame(kFin | 0x40 | kPing, "x"), "", kClose1002, Status::kFailed},
        {"text", ClientFrame(kFin | kText, "hello"), "", kClose1003, Status::kFailed},
        {"continuation first", ClientFrame(kFin | kContinuation, "x"), "", kClose1002,
         Status::kFailed},
        {"continuation after a whole message",
         ClientFrame(kFin | kBinary, "a") + ClientFrame(kFin | kContinuation, "b"), "a", kClose1002,
         Status::kFailed},
        {"new message inside a fragmented one",
         ClientFrame(kBinary, "a") + ClientFrame(kFin | kBinary, "b"), "a", kClose1002,
         Status::kFailed},
        {"fragmented ping", ClientFrame(kPing, "x"), "", kClose1002, Status::kFailed},
        {"fragmented close", ClientFrame(kClose, "\x03\xE8"), "", kClose1002, Status::kFailed},
        {"ping of 126 bytes", ClientFrame(kFin | kPing, Pattern(126)), "", kClose1002,
         Status::kFailed},
        {"close of one byte", ClientFrame(kFin | kClose, "\x03"), "", kClose1002, Status::kFailed},
        {"close status 1005", ClientFrame(kFin | kClose, "\x03\xED"), "", kClose1002,
         Status::kFailed},
        {"close status 999", ClientFrame(kFin | kClose, "\x03\xE7"), "", kClose1002,
         Status::kFailed},
        {"close status 2000", ClientFrame(kFin | kClose, "\x07\xD0"), "", kClose1002,
         Status::kFailed},
        {"close status 5000", ClientFrame(kFin | kClose, "\x13\x88"), "", kClose1002,
         Status::kFailed},
        {"close reason not UTF-8", ClientFrame(kFin | kClose, "\x03\xE8\xFF"), "", kClose1007,
         Status::kFailed},
        {"close reason cut inside a character", ClientFrame(kFin | kClose, "\x03\xE8\xC3"), "",
         kClose1007, Status::kFailed},
        {"close reason with a surrogate", ClientFrame(kFin | kClose, "\x03\xE8\xED\xA0\x80"), "",
         kClose1007, Status::kFailed},
        {"close reason in overlong form", ClientFrame(kFin | kClose, "\x03\xE8\xC0\xAF"), "",
         kClose1007, Status::kFailed},
        {"64-bit length with the top bit", Head64(kFin | kBinary, uint64_t{1} << 63), "",
         kClose1002, Status::kFailed},
        {"error after a ping is answered",
         ClientFrame(kFin | kPing, "p") + ClientFrame(kFin | kBinary, "x", false), "",
         "\x8A\x01p" + kClose1002, Status::kFailed},
        {"bytes after an error are ignored",
         ClientFrame(kFin | 0x40 | kBinary, "x") + ClientFrame(kFin | kBinary, "y") +
             ClientFrame(kFin | kPing, "z"),
         "", kClose1002, Status::kFailed},
    };
    // These opcodes have no defined meaning, so each one fails with 1002.
    for (uint8_t opcode : {3, 4, 5, 6, 7, 0xB, 0xC, 0xD, 0xE, 0xF}) {
        ExpectDecodes({"opcode " + std::to_string(opcode),
                       ClientFrame(static_cast<uint8_t>(kFin | opcode), "x"), "", kClose1002,
                       Status::kFailed});
    }
    for (const DecodeCase& c : cases) {
        ExpectDecodes(c);
    }
}

TEST(WebSocketDecode, MessagesAboveTheLimitAreRefused) {
    constexpr uint64_t kDefault = WebSocketTransport::kDefaultMaxMessageSize;
    // Head64 cases never deliver payload, so a head exactly at the limit stays kOpen and waits,
    // while one byte more fails at once. With limit 10, fragments count together toward their
    // message: 6 + 5 bytes fails after the first fragment was already passed on. A new message
    // starts again from zero, and control payloads do not count.
    const DecodeCase cases[] = {
        // The head alone decides; the payload never has to arrive.
        {"default limit, one byte more", Head64(kFin | kBinary, kDefault + 1), "", kClose1009,
         Status::kFailed},
        {"default limit, exactly", Head64(kFin | kBinary, kDefault), "", "", Status::kOpen},
        {"largest 64-bit length", Head64(kFin | kBinary, (uint64_t{1} << 63) - 1), "", kClose1009,
         Status::kFailed},
        {"one frame at the limit", ClientFrame(kFin | kBinary, "0123456789"), "0123456789", "",
         Status::kOpen, 10},
        {"one frame above", ClientFrame(kFin | kBinary, "0123456789A"), "", kClose1009,
         Status::kFailed, 10},
        {"fragments at the limit",
         ClientFrame(kBinary, "012345") + ClientFrame(kFin | kContinuation, "6789"), "0123456789",
         "", Status::kOpen, 10},
        {"fragments above",
         ClientFrame(kBinary, "012345") + ClientFrame(kFin | kContinuation, "6789A"), "012345",
         kClose1009, Status::kFailed, 10},
        {"each message counts alone",
         ClientFrame(kBinary, "0123") + ClientFrame(kFin | kContinuation, "4567") +
             ClientFrame(kFin | kBinary, "89ABCDEF"),
         "0123456789ABCDEF", "", Status::kOpen, 10},
        {"control frames do not count",
         ClientFrame(kBinary, "012345") + ClientFrame(kFin | kPing, "pingpingping") +
             ClientFrame(kFin | kContinuation, "6789"),
         "0123456789", "\x8A\x0Cpingpingping", Status::kOpen, 10},
    };
    for (const DecodeCase& c : cases) {
        ExpectDecodes(c);
    }
}

TEST(WebSocketEncode, BinaryFramesUseTheShortestLengthAndNoMask) {
    struct EncodeCase {
        size_t size;
        std::string head;
    };
    // Longer lengths are big-endian: 70000 is 0x11170, so the eight bytes end 01 11 70. 65536 is
    // the first size that needs the 64-bit form.
    const EncodeCase cases[] = {
        {0, std::string("\x82\x00", 2)},
        {1, "\x82\x01"},
        {125, "\x82\x7D"},
        {126, std::string("\x82\x7E\x00\x7E", 4)},
        {65535, "\x82\x7E\xFF\xFF"},
        {65536, std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {70000, std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10)},
    };
    for (const EncodeCase& c : cases) {
        const std::string payload = Pattern(c.size);
        std::vector<uint8_t> out = {0xAA};  // appended behind what is there
        WebSocketTransport::EncodeBinary(AsBytes(payload), out);
        EXPECT_EQ(AsText(out), "\xAA" + c.head + payload) << c.size;
    }
}

// --- Handshake ---

constexpr std::string_view kLine = "GET /socket HTTP/1.1";
// Header lines of a minimal accepted request; kOrigin is the origin the accepted cases send, and
// other origins are refused with 403.
constexpr std::string_view kHost = "Host: 127.0.0.1:8000";
constexpr std::string_view kUpgrade = "Upgrade: websocket";
constexpr std::string_view kConnection = "Connection: Upgrade";
constexpr std::string_view kKey = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::string_view kVersion = "Sec-WebSocket-Version: 13";
constexpr std::string_view kOrigin = "Origin: app://game";

// The answer to the sample key of the protocol's definition.
constexpr std::string_view kSampleAnswer =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
    "\r\n";

// A request of these lines, each ended by CRLF, and the blank line.
std::string Request(std::initializer_list<std::string_view> lines) {
    std::string request;
    for (std::string_view line : lines) {
        request += line;
        request += "\r\n";
    }
    return request + "\r\n";
}

// Returns everything before the first CRLF, or the whole answer when there is none.
std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

TEST(WebSocketHandshake, AcceptsUpgradeRequests) {
    // Accepted forms include no Origin at all, names and tokens in any case, spaces or tabs around
    // values, repeated Upgrade and Connection lines, token lists, and unknown headers with empty
    // or non-ASCII values; the answer never echoes a subprotocol or extension.
    const std::string cases[] = {
        Request({kLine, kHost, kUpgrade, kConnection, kKey, kOrigin, kVersion}),
        Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion}),  // a local program
        Request({"GET /chat HTTP/1.1", "Host: server.example.com", kUpgrade, kConnection, kKey,
                 kOrigin, "Sec-WebSocket-Protocol: chat, superchat", kVersion}),
        Request({"GET /?a=b&c HTTP/1.1", "host: x", "upgrade: WebSocket",
                 "connection: keep-alive, Upgrade", "sec-websocket-key:dGhlIHNhbXBsZSBub25jZQ==",
                 "SEC-WEBSOCKET-VERSION: \t13 ", "ORIGIN:\tapp://game\t"}),
        Request({kLine, kHost, "Upgrade: h2c,websocket", "Connection: keep-alive",
                 "Connection: UPGRADE", kKey, kVersion}),
        Request({kLine, kHost, "Upgrade: foo", "Upgrade: websocket", kConnection, kKey, kVersion}),
        Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion,
                 "Sec-WebSocket-Extensions: permessage-deflate",
                 "X-Empty:", "User-Agent: \xE6\xB8\xB8\xE6\x88\x8F/1.0", "Cookie: a=b; c=d"}),
    };
    for (const std::string& request : cases) {
        const auto result = WebSocketTransport::Handshake(AsBytes(request));
        // All cases use the sample key, so each gets the same answer and consumes exactly its own
        // bytes.
        EXPECT_EQ(result.outcome, Outcome::kAccepted) << request;
        EXPECT_EQ(result.answer, kSampleAnswer) << request;
        EXPECT_EQ(result.consumed, request.size()) << request;
    }
}

// A key other than the sample shows that the accept value is computed from the request rather than
// fixed.
TEST(WebSocketHandshake, AnswersTheKeyItWasGiven) {
    const std::string request = Request({kLine, kHost, kUpgrade, kConnection,
                                         "Sec-WebSocket-Key: AQIDBAUGBwgJCgsMDQ4PEA==", kVersion});
    const auto result = WebSocketTransport::Handshake(AsBytes(request));
    ASSERT_EQ(result.outcome, Outcome::kAccepted);
    // base64(SHA-1("AQIDBAUGBwgJCgsMDQ4PEA==" + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"))
    EXPECT_NE(result.answer.find("\r\nSec-WebSocket-Accept: C/0nmHhBztSRGR1CwL6Tf4ZjwpY=\r\n"),
              std::string::npos)
        << result.answer;
}

TEST(WebSocketHandshake, DecidesPlainConnectionsFromTheFirstBytes) {
    struct FirstBytes {
        std::string bytes;
        Outcome outcome;
    };
    // Only an uppercase "GET " prefix counts as HTTP. While the bytes still match it, the result
    // is kNeedMore. Any byte that breaks the prefix gives kNotHttp, with no answer and nothing
    // consumed.
    const FirstBytes cases[] = {
        {"", Outcome::kNeedMore},
        {"G", Outcome::kNeedMore},
        {"GE", Outcome::kNeedMore},
        {"GET", Outcome::kNeedMore},
        {"GET ", Outcome::kNeedMore},
        {"GET / HTTP/1.1\r\n", Outcome::kNeedMore},
        {"<", Outcome::kNotHttp},
        {std::string("\0", 1), Outcome::kNotHttp},
        {"g", Outcome::kNotHttp},
        {"GX", Outcome::kNotHttp},
        {"GEX", Outcome::kNotHttp},
        {"GET/", Outcome::kNotHttp},
        {"get / HTTP/1.1\r\n\r\n", Outcome::kNotHttp},
        {"POST / HTTP/1.1\r\n\r\n", Outcome::kNotHttp},
        {std::string("<policy-file-request/>\0", 23), Outcome::kNotHttp},
        {"\xFF\xCC\xEE\xCC", Outcome::kNotHttp},
    };
    for (const FirstBytes& c : cases) {
        const auto result = WebSocketTransport::Handshake(AsBytes(c.bytes));
        EXPECT_EQ(result.outcome, c.outcome) << c.bytes;
        EXPECT_EQ(result.answer, "") << c.bytes;
        EXPECT_EQ(result.consumed, 0u) << c.bytes;
    }
}

// The request may arrive in any pieces: until its blank line it needs more, and from then on
// the answer is the same and the frame bytes behind it are left for the decoder.
TEST(WebSocketHandshake, RequestSplitAtEveryByte) {
    struct SplitCase {
        std::string request;
        Outcome outcome;
        std::string statusLine;
    };
    const SplitCase cases[] = {
        {Request({kLine, kHost, kUpgrade, kConnection, kKey, kOrigin, kVersion}),
         Outcome::kAccepted, "HTTP/1.1 101 Switching Protocols"},
        {Request(
             {kLine, kHost, kUpgrade, kConnection, kKey, "Origin: https://example.com", kVersion}),
         Outcome::kRefused, "HTTP/1.1 403 Forbidden"},
    };
    const std::string frames =
        ClientFrame(kFin | kBinary, "hello") + ClientFrame(kFin | kPing, "p");
    for (const SplitCase& c : cases) {
        const std::string received = c.request + frames;
        // Tries every prefix of the request plus frames. Anything shorter than the request needs
        // more bytes, a refusal included. Every longer prefix gives the same outcome, with the
        // frame bytes left unconsumed.
        for (size_t size = 0; size <= received.size(); ++size) {
            const auto result =
                WebSocketTransport::Handshake(AsBytes(std::string_view(received).substr(0, size)));
            if (size < c.request.size()) {
                EXPECT_EQ(result.outcome, Outcome::kNeedMore) << size;
                continue;
            }
            EXPECT_EQ(result.outcome, c.outcome) << size;
            EXPECT_EQ(StatusLine(result.answer), c.statusLine) << size;
            if (c.outcome == Outcome::kAccepted) {
                EXPECT_EQ(result.consumed, c.request.size()) << size;
            }
        }
    }

    const std::string received = std::string(cases[0].request) + frames;
    const auto result = WebSocketTransport::Handshake(AsBytes(received));
    WebSocketTransport transport;
    std::vector<uint8_t> inner;
    std::vector<uint8_t> out;
    // Frames that arrived together with the request decode from the offset that consumed gives.
    EXPECT_EQ(
        transport.Decode(AsBytes(std::string_view(received).substr(result.consumed)), inner, out),
        Status::kOpen);
    EXPECT_EQ(AsText(inner), "hello");
    EXPECT_EQ(AsText(out), "\x8A\x01p");
}

TEST(WebSocketHandshake, RefusesWithTheFittingStatus) {
    struct RefusalCase {
        std::string name;
        std::string request;
        int status;
    };
    // 400 covers malformed or non-upgrade requests and bad keys, 426 any version other than
    // exactly 13, and 403 a foreign, opaque or empty origin. A duplicate Origin gives 400 even
    // when the second one is foreign. The last case shows a foreign origin refused with 403 even
    // when the request is no upgrade at all.
    const RefusalCase cases[] = {
        // Malformed requests.
        {"HTTP/1.0",
         Request({"GET /socket HTTP/1.0", kHost, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"lower-case version",
         Request({"GET /socket http/1.1", kHost, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"no version", Request({"GET /socket", kHost, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"no target", Request({"GET  HTTP/1.1", kHost, kUpgrade, kConnection, kKey, kVersion}),
         400},
        {"space in target",
         Request({"GET /a b HTTP/1.1", kHost, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"tab in target",
         Request({"GET /a\tb HTTP/1.1", kHost, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"blank after version",
         Request({"GET /socket HTTP/1.1 ", kHost, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"folded line", Request({kLine, kHost, kUpgrade, " , foo", kConnection, kKey, kVersion}),
         400},
        {"folded by a tab", Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion, "\tx"}),
         400},
        {"line without colon",
         Request({kLine, kHost, "Upgrade websocket", kConnection, kKey, kVersion}), 400},
        {"blank before colon",
         Request({kLine, kHost, "Upgrade : websocket", kConnection, kKey, kVersion}), 400},
        {"empty name", Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion, ": x"}), 400},
        {"separator in name",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion, "X(y): z"}), 400},
        {"bare LF",
         Request({kLine, kHost, "Upgrade: websocket\nX-A: b", kConnection, kKey, kVersion}), 400},
        {"bare CR", Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion, "X-A: b\rc"}),
         400},
        {"NUL byte",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion,
                  std::string_view("X-A: b\0c", 8)}),
         400},
        {"no Host", Request({kLine, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"two Hosts", Request({kLine, kHost, kHost, kUpgrade, kConnection, kKey, kVersion}), 400},
        {"two keys", Request({kLine, kHost, kUpgrade, kConnection, kKey, kKey, kVersion}), 400},
        {"two versions", Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion, kVersion}),
         400},
        {"two Origins, the second foreign",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, kOrigin, "Origin: http://a.example",
                  kVersion}),
         400},
        // Not an upgrade to a WebSocket.
        {"no Upgrade", Request({kLine, kHost, kConnection, kKey, kVersion}), 400},
        {"other Upgrade", Request({kLine, kHost, "Upgrade: h2c", kConnection, kKey, kVersion}),
         400},
        {"Upgrade token with a suffix",
         Request({kLine, kHost, "Upgrade: websocket2", kConnection, kKey, kVersion}), 400},
        {"no Connection", Request({kLine, kHost, kUpgrade, kKey, kVersion}), 400},
        {"Connection without upgrade",
         Request({kLine, kHost, kUpgrade, "Connection: keep-alive", kKey, kVersion}), 400},
        {"Connection token with a suffix",
         Request({kLine, kHost, kUpgrade, "Connection: upgraded", kKey, kVersion}), 400},
        // Keys that are not base64 of 16 bytes.
        {"no key", Request({kLine, kHost, kUpgrade, kConnection, kVersion}), 400},
        {"empty key",
         Request({kLine, kHost, kUpgrade, kConnection, "Sec-WebSocket-Key:", kVersion}), 400},
        {"key without padding",
         Request({kLine, kHost, kUpgrade, kConnection, "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ",
                  kVersion}),
         400},
        {"key of 15 bytes",
         Request({kLine, kHost, kUpgrade, kConnection, "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA",
                  kVersion}),
         400},
        {"key of 17 bytes",
         Request({kLine, kHost, kUpgrade, kConnection,
                  "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAAA=", kVersion}),
         400},
        {"key with a foreign character",
         Request({kLine, kHost, kUpgrade, kConnection,
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZ!==", kVersion}),
         400},
        {"key with a tail",
         Request({kLine, kHost, kUpgrade, kConnection,
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==AAAA", kVersion}),
         400},
        // Other versions.
        {"version 8",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, "Sec-WebSocket-Version: 8"}), 426},
        {"version 14",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, "Sec-WebSocket-Version: 14"}), 426},
        {"version list",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, "Sec-WebSocket-Version: 13, 8"}), 426},
        {"no version", Request({kLine, kHost, kUpgrade, kConnection, kKey}), 426},
        // Web pages.
        {"web page",
         Request(
             {kLine, kHost, kUpgrade, kConnection, kKey, "Origin: https://example.com", kVersion}),
         403},
        {"opaque origin",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, "Origin: null", kVersion}), 403},
        {"empty origin", Request({kLine, kHost, kUpgrade, kConnection, kKey, "Origin:", kVersion}),
         403},
        {"longer host",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, "Origin: app://game.example.com",
                  kVersion}),
         403},
        {"other scheme",
         Request({kLine, kHost, kUpgrade, kConnection, kKey, "Origin: http://game", kVersion}),
         403},
        {"web page, even without an upgrade",
         Request({kLine, kHost, "Origin: https://example.com"}), 403},
    };
    for (const RefusalCase& c : cases) {
        const auto result = WebSocketTransport::Handshake(AsBytes(c.request));
        EXPECT_EQ(result.outcome, Outcome::kRefused) << c.name;
        // Every refusal is a complete HTTP head that ends in a blank line.
        EXPECT_TRUE(result.answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " "))
            << c.name << ": " << result.answer;
        EXPECT_TRUE(result.answer.ends_with("\r\n\r\n")) << c.name;
        // Only the 426 answer names the supported version.
        EXPECT_EQ(result.answer.find("\r\nSec-WebSocket-Version: 13\r\n") != std::string::npos,
                  c.status == 426)
            << c.name << ": " << result.answer;
    }
}

TEST(WebSocketHandshake, HeaderBlocksAboveTheLimitAreRefused) {
    constexpr size_t kLimit = WebSocketTransport::kMaxHandshakeSize;
    const std::string base = Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion});
    // The same request, padded by one more header line to a header block of `size` bytes.
    auto padded = [&](size_t size) {
        const std::string_view prefix = "X-Pad: ";
        // pad makes the total exactly size: base, plus "X-Pad: ", the padding and the added line's
        // own CRLF.
        const size_t pad = size - base.size() - prefix.size() - 2;
        return Request({kLine, kHost, kUpgrade, kConnection, kKey, kVersion,
                        std::string(prefix) + std::string(pad, 'p')});
    };
    struct SizeCase {
        std::string received;
        Outcome outcome;
    };
    // A request of exactly kMaxHandshakeSize bytes is accepted. Without a blank line yet, kLimit −
    // 1 bytes still need more, while kLimit bytes are refused at once, since any ending would take
    // the block past the limit.
    const SizeCase cases[] = {
        {padded(kLimit), Outcome::kAccepted},
        {padded(kLimit + 1), Outcome::kRefused},
        {padded(kLimit + 1000), Outcome::kRefused},
        {"GET " + std::string(kLimit - 5, 'a'), Outcome::kNeedMore},
        {"GET " + std::string(kLimit - 4, 'a'), Outcome::kRefused},
        {"GET " + std::string(kLimit * 4, 'a'), Outcome::kRefused},
    };
    for (const SizeCase& c : cases) {
        const auto result = WebSocketTransport::Handshake(AsBytes(c.received));
        EXPECT_EQ(result.outcome, c.outcome) << c.received.size();
        if (c.outcome == Outcome::kRefused) {
            EXPECT_EQ(StatusLine(result.answer), "HTTP/1.1 431 Request Header Fields Too Large")
                << c.received.size();
        }
    }
}

}  // namespace
