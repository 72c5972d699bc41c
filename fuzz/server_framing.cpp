// Bytes a peer sends to the resource server, fed to one connection's receive processing (the
// framing, the hellos, the policy request, the WebSocket transport, PacketReader and both
// commands) pass by pass. The first input byte chooses how the rest is cut into the chunks that
// successive passes receive. Every answer the connection sends must be well-formed.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"
#include "server/SessionServer.h"
#include "support/ProductConstants.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace {

using launcher::CSessionClient;
namespace platform = launcher::platform;

// The cache the connection serves from, made once.
const std::filesystem::path& CacheDir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / "fuzz-server-framing-cache";
        std::error_code ignored;
        std::filesystem::create_directories(path / "maps", ignored);
        launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
        std::string dictionary;
        for (const auto& [name, content] : {std::pair<std::string, std::string>{"a.txt", "cached"},
                                            {"maps/b.dat", std::string(700, 'b')}}) {
            std::string stored = content;
            launcher::ScrambleHead(stored.data(),
                                   std::min(stored.size(), launcher::kScrambledHeadBytes));
            FILE* file = std::fopen((path / name).c_str(), "wb");
            if (file != nullptr) {
                std::fwrite(stored.data(), 1, stored.size(), file);
                std::fclose(file);
            }
            launcher::AppendDictionaryRecord(
                dictionary, name,
                launcher::ComputeChecksum(name, content.data(), content.size(), false));
        }
        launcher::HashDictionary::Instance().LoadDictionaryData(dictionary);
        return path;
    }();
    return dir;
}

// A handle of its own for each connection, which closes it when it ends: a duplicate of one
// socket made once. Creating and closing a socket for every input took about a twentieth of
// the run.
platform::SocketHandle NewHandle() {
    static const platform::SocketHandle original = [] {
        platform::SocketHandle handle = platform::kInvalidSocket;
        platform::SocketCreateTcp(&handle);
        return handle;
    }();
    if (original == platform::kInvalidSocket) {
        return platform::kInvalidSocket;
    }
    return ::fcntl(static_cast<int>(original), F_DUPFD_CLOEXEC, 0);
}

bool IsWellFormedAnswer(std::string_view sent) {
    if (sent.size() == launcher::kServerHello.size() &&
        std::memcmp(sent.data(), launcher::kServerHello.data(), sent.size()) == 0) {
        return true;
    }
    if (sent.size() == 111 && sent.substr(2, 108) == launcher::kPolicyText) {
        return true;
    }
    if (sent.starts_with("HTTP/1.1 ") || (static_cast<uint8_t>(sent[0]) & 0xF0) == 0x80) {
        return true;  // the handshake answer or a WebSocket frame
    }
    if (sent.size() < launcher::kPacketHeadBytes + 1) {
        return false;
    }
    uint32_t header = 0;
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) {
        header = header << 8 | static_cast<uint8_t>(sent[i]);
        length = length << 8 | static_cast<uint8_t>(sent[4 + i]);
    }
    return header == launcher::kProtoHeader && length == sent.size() - launcher::kPacketHeadBytes;
}

// A connection whose peer is the fuzz input: each pass receives the next chunk, and every
// packet sent is checked. The socket handle only makes it a connected socket.
class FuzzedConnection : public CSessionClient {
public:
    FuzzedConnection(platform::SocketHandle handle, std::vector<std::string_view> chunks)
        : CSessionClient(handle, nullptr, nullptr, 1), chunks(std::move(chunks)) {
        SetBlockMode(false);
        SetLocalDir(CacheDir());
    }

    void Pass() {
        SetReadable();
        deliveredThisPass = false;
        SingleRun();
    }

    int Recv(void* buffer, int size) override {
        if (deliveredThisPass) {
            return ostlib::inet::socket::kWouldBlock;
        }
        if (next == chunks.size()) {
            // Two more passes handle what the last chunk brought; then the peer goes.
            if (++quietPasses <= 2) {
                return ostlib::inet::socket::kWouldBlock;
            }
            Close();
            return 0;
        }
        std::string_view& chunk = chunks[next];
        size_t taken = std::min(chunk.size(), static_cast<size_t>(size));
        std::memcpy(buffer, chunk.data(), taken);
        chunk.remove_prefix(taken);
        if (chunk.empty()) {
            ++next;
            deliveredThisPass = true;
        }
        return static_cast<int>(taken);
    }

    int Send(const void* data, int length, bool /*more*/) override {
        if (!IsWellFormedAnswer(
                std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)))) {
            std::abort();
        }
        return length;
    }

private:
    std::vector<std::string_view> chunks;
    size_t next = 0;
    int quietPasses = 0;
    bool deliveredThisPass = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    CacheDir();
    size_t chunkSize = data[0] == 0 ? size : data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> chunks;
    while (!rest.empty()) {
        chunks.push_back(rest.substr(0, chunkSize));
        rest.remove_prefix(chunks.back().size());
    }
    platform::SocketHandle handle = NewHandle();
    if (handle == platform::kInvalidSocket) {
        return 0;
    }
    FuzzedConnection connection(handle, std::move(chunks));
    for (int pass = 0; connection.IsConnected() && pass < 10000; ++pass) {
        connection.Pass();
    }
    return 0;
}
