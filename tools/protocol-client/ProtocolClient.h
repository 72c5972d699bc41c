#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Socket.h"

namespace launcher {

// A client of the local resource server's protocol, over plain TCP or over WebSocket.
//
//   ProtocolClient client;
//   client.Connect(port);
//   client.SendHello();
//   client.ReadServerHello();
//   client.Send(ProtocolClient::GetFilePacket(1, 2, 3, "tag", "maps/town.dat"));
//   std::optional<FileAnswer> answer = client.ReadFileAnswer();
//
// Every wait ends after a deadline; a read that times out or finds the connection closed
// answers false or nothing.
class ProtocolClient {
public:
    using Wait = std::chrono::milliseconds;
    static constexpr Wait kDefaultWait{20000};

    // A decoded answer to GetFile.
    struct FileAnswer {
        int32_t param1 = 0;
        int32_t param2 = 0;
        int32_t param3 = 0;
        std::string text;
        bool failed = false;
        int32_t size = 0;
        // The file's bytes when not failed.
        std::string content;
        // The URL when failed.
        std::string url;
    };

    // A WebSocket frame as the server sent it.
    struct Frame {
        uint8_t opcode = 0;
        bool final = true;
        std::string payload;
    };

    ProtocolClient() = default;
    ~ProtocolClient();
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    bool Connect(uint16_t port);
    // Connects and sends a WebSocket handshake (with an Origin header when origin is not
    // empty); answers the server's HTTP answer head. When it is a 101 the client speaks
    // WebSocket from then on: Send wraps bytes in masked binary frames and reads unwrap them.
    std::optional<std::string> ConnectWebSocket(uint16_t port, std::string_view origin = {});
    void Disconnect();
    bool IsWebSocket() const { return webSocket; }

    // Sends bytes of the protocol stream (one binary frame on a WebSocket).
    bool Send(std::string_view bytes);
    // Sends bytes exactly as given, without any framing.
    bool SendWire(std::string_view bytes);
    bool SendHello();
    bool ReadServerHello(Wait wait = kDefaultWait);

    // Stream bytes: exactly count of them.
    bool ReadExact(size_t count, std::string* bytes, Wait wait = kDefaultWait);
    // The next packet of the stream; false when its head is wrong or it does not arrive.
    bool ReadPacket(uint8_t* command, std::string* payload, Wait wait = kDefaultWait);
    std::optional<FileAnswer> ReadFileAnswer(Wait wait = kDefaultWait);
    // The stream bytes that arrive within wait (0: those that have arrived).
    std::string ReadAvailable(Wait wait = Wait(0));
    // True when the server closes the connection within wait; stream bytes that arrive
    // meanwhile are collected into received (when given).
    bool WaitClosed(Wait wait = kDefaultWait, std::string* received = nullptr);

    // WebSocket only: the next control frame (ping, pong, close) the server sent, collecting
    // binary payloads into the stream meanwhile.
    std::optional<Frame> ReadControlFrame(Wait wait = kDefaultWait);
    // WebSocket only: one frame with the given opcode and final bit, masked.
    bool SendFrame(uint8_t opcode, bool final, std::string_view payload);

    // Builders of protocol bytes.
    static std::string ProtocolString(std::string_view text);
    static std::string Int32(int32_t value);
    static std::string Packet(uint8_t command, std::string_view payload);
    static std::string SetAddressesPacket(std::string_view localDir, std::string_view contentBase);
    static std::string GetFilePacket(int32_t param1, int32_t param2, int32_t param3,
                                     std::string_view text, std::string_view name);
    // Decodes the payload of a file answer (the bytes after the command).
    static std::optional<FileAnswer> ParseFileAnswer(std::string_view payload);

private:
    // Receives more wire bytes; false on timeout or when the peer closed.
    bool ReceiveMore(std::chrono::steady_clock::time_point deadline);
    // Moves complete frames from the wire bytes into the stream (WebSocket).
    void DecodeFrames();

    platform::SocketHandle socket = platform::kInvalidSocket;
    platform::SocketWaiter waiter;
    bool webSocket = false;
    bool closed = false;
    // Received bytes not yet decoded (WebSocket) and stream bytes not yet read.
    std::string wire;
    std::string stream;
    std::deque<Frame> controlFrames;  // in arrival order
};

}  // namespace launcher
