#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "server/WebSocket.h"

namespace {

using launcher::WebSocketTransport;
using Outcome = WebSocketTransport::HandshakeOutcome;
using Status = WebSocketTransport::DecodeStatus;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool SameResult(const WebSocketTransport::HandshakeResult& a,
                const WebSocketTransport::HandshakeResult& b) {
    return a.outcome == b.outcome && a.answer == b.answer && a.consumed == b.consumed;
}

void CheckHandshake(std::span<const uint8_t> bytes,
                    const WebSocketTransport::HandshakeResult& result) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (result.outcome) {
        case Outcome::kNeedMore:
        case Outcome::kNotHttp:
            Check(result.answer.empty() && result.consumed == 0);
            Check(text.size() < WebSocketTransport::kMaxHandshakeSize ||
                  result.outcome == Outcome::kNotHttp);
            break;
        case Outcome::kAccepted:
            Check(result.answer.starts_with("HTTP/1.1 101 ") &&
                  result.answer.ends_with("\r\n\r\n"));
            Check(result.consumed <= text.size() &&
                  result.consumed <= WebSocketTransport::kMaxHandshakeSize);
            Check(text.substr(0, result.consumed).ends_with("\r\n\r\n"));
            // One byte less is an incomplete request.
            Check(WebSocketTransport::Handshake(bytes.first(result.consumed - 1)).outcome ==
                  Outcome::kNeedMore);
            break;
        case Outcome::kRefused:
            Check(result.answer.starts_with("HTTP/1.1 4") ||
                  result.answer.starts_with("HTTP/1.1 500"));
            Check(result.answer.ends_with("\r\n\r\n"));
            Check(result.consumed == 0);
            break;
    }
}

// What the decoder sends consists of whole, unmasked, final control frames: pongs while the
// connection is open, and one close frame at the end once it is not.
void CheckOutgoing(const std::vector<uint8_t>& out, Status status) {
    size_t pos = 0;
    uint8_t lastOpcode = 0;
    while (pos < out.size()) {
        Check(out.size() - pos >= 2);
        const uint8_t first = out[pos];
        const uint8_t length = out[pos + 1];
        Check((first & 0xF0) == 0x80 && length <= 125);
        lastOpcode = first & 0x0F;
        Check(lastOpcode == 0xA || (lastOpcode == 0x8 && pos + 2 + length == out.size()));
        pos += 2 + length;
        Check(pos <= out.size());
    }
    Check((status == Status::kOpen) == (lastOpcode != 0x8));
}

struct Decoded {
    std::vector<uint8_t> inner;
    std::vector<uint8_t> out;
    Status status = Status::kOpen;
};

Decoded Decode(std::span<const uint8_t> bytes, size_t chunk) {
    WebSocketTransport transport;
    Decoded decoded;
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        decoded.status = transport.Decode(bytes.subspan(pos, std::min(chunk, bytes.size() - pos)),
                                          decoded.inner, decoded.out);
    }
    return decoded;
}

}  // namespace

// Bytes a local peer sends to the resource server: the handshake is decided the same way
// however the request is cut, and its frames decode the same however they are cut.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const WebSocketTransport::HandshakeResult result = WebSocketTransport::Handshake(bytes);
    CheckHandshake(bytes, result);
    for (size_t cut : {size / 2, size > 0 ? size - 1 : 0}) {
        const auto early = WebSocketTransport::Handshake(bytes.first(cut));
        Check(early.outcome == Outcome::kNeedMore || SameResult(early, result));
    }

    // Most inputs are no handshake at all: then all of them are frame bytes.
    const std::span<const uint8_t> frames =
        result.outcome == Outcome::kAccepted ? bytes.subspan(result.consumed) : bytes;
    const Decoded whole = Decode(frames, frames.size() + 1);
    CheckOutgoing(whole.out, whole.status);
    Check(whole.inner.size() <= frames.size());
    const Decoded pieces = Decode(frames, 1);
    Check(pieces.inner == whole.inner && pieces.out == whole.out && pieces.status == whole.status);
    return 0;
}
