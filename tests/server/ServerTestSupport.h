#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"
#include "server/SessionServer.h"
#include "support/Log.h"
#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace server_testing {

namespace platform = launcher::platform;

// A listening socket on 127.0.0.1 with a port the system picked.
class Listener {
public:
    Listener() {
        platform::SocketCreateTcp(&socket_);
        platform::Ipv4Address address;
        address.bytes = {127, 0, 0, 1};
        platform::SocketBind(socket_, address);
        platform::SocketListen(socket_, 16);
        platform::SocketLocalAddress(socket_, &address);
        port_ = address.port;
    }
    ~Listener() { platform::SocketClose(socket_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return port_; }

    // The next connection's handle, or kInvalidSocket.
    platform::SocketHandle Accept(platform::Ipv4Address* peer = nullptr) {
        platform::SocketHandle accepted;
        platform::Ipv4Address ignored;
        platform::SocketAccept(socket_, &accepted, peer != nullptr ? peer : &ignored);
        return accepted;
    }

private:
    platform::SocketHandle socket_ = platform::kInvalidSocket;
    uint16_t port_ = 0;
};

// The bytes of a cached resource file: the content with its head scrambled.
inline std::string Scrambled(std::string content) {
    launcher::ScrambleHead(content.data(), std::min(content.size(), launcher::kScrambledHeadBytes));
    return content;
}

// Content of the given size whose bytes differ from place to place.
inline std::string Content(size_t size, char seed = 'a') {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>(seed + i * 7 + i / 251);
    }
    return content;
}

// The checksum the publisher gives a resource of this name and content.
inline int32_t PublishedChecksum(std::string_view name, std::string_view content) {
    return content.empty() ? 0
                           : launcher::ComputeChecksum(std::string(name), content.data(),
                                                       content.size(), false);
}

// Sets the suffix list and empties the process-wide dictionary for a test, and empties it
// again afterwards.
class DictionaryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
        Clear();
    }
    void TearDown() override { Clear(); }

    // Adds a dictionary record as the publisher writes it.
    static void Publish(std::string_view name, int32_t checksum) {
        std::string record;
        ASSERT_TRUE(launcher::AppendDictionaryRecord(record, name, checksum));
        ostlib::sync::lock::ScopedLock scope(launcher::DictionaryLock());
        ASSERT_TRUE(launcher::HashDictionary::Instance().LoadDictionaryData(record));
    }

private:
    static void Clear() {
        ostlib::sync::lock::ScopedLock scope(launcher::DictionaryLock());
        launcher::HashDictionary::Instance().Clear();
    }
};

// Collects the log lines of the process while it exists.
class LogCapture {
public:
    LogCapture() { ostlib::SetLogSink(&Sink); }
    ~LogCapture() {
        ostlib::SetLogSink(nullptr);
        std::lock_guard<std::mutex> scope(Mutex());
        Lines().clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static bool Contains(std::string_view text) {
        std::lock_guard<std::mutex> scope(Mutex());
        for (const std::string& line : Lines()) {
            if (line.find(text) != line.npos) {
                return true;
            }
        }
        return false;
    }

private:
    static int Sink(ostlib::LogLevel, const wchar_t* text, int length) {
        std::lock_guard<std::mutex> scope(Mutex());
        Lines().push_back(launcher::WideToUtf8(std::wstring_view(text)));
        return length;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

}  // namespace server_testing
