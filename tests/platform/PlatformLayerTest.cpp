// The platform layer's behaviour that holds on every system: each test runs against the POSIX
// implementation here and against the Windows one in the Windows build (under Wine). It uses
// GoogleTest, the platform headers and the standard library only.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Waiting.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/ExecutablePath.h"
#include "platform/File.h"
#include "platform/MappedFile.h"
#include "platform/Memory.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/SystemText.h"
#include "platform/WaitableWord.h"
#include "platform/Wakeup.h"

namespace {

namespace fs = std::filesystem;
namespace platform = launcher::platform;

#ifdef _WIN32
constexpr int kAccessDenied = 5;  // the system's ERROR_ACCESS_DENIED
#endif
using testing_support::WaitUntil;

// A fresh folder under the system's temporary folder, removed with everything in it.
class Scratch {
public:
    Scratch() {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                ("platform-test-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path operator/(const fs::path& name) const { return path_ / name; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadAll(platform::FileHandle file) {
    std::string text;
    char buffer[4096];
    for (int64_t n; (n = platform::FileRead(file, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

TEST(PlatformFile, CreateEmptiesARegularFileAndRefusesAFolder) {
    Scratch scratch;
    Write(scratch / "kept name", "old content");
    fs::create_directory(scratch / "folder");
    {
        platform::UniqueFile created(platform::FileCreate(scratch / "kept name"));
        ASSERT_TRUE(created.IsOpen());
        EXPECT_EQ(platform::FileWrite(created.Get(), "new", 3), 3);
    }
    EXPECT_EQ(Read(scratch / "kept name"), "new");
    platform::UniqueFile folder(platform::FileCreate(scratch / "folder"));
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_TRUE(fs::is_directory(scratch / "folder"));
    platform::UniqueFile opened(
        platform::FileOpen(scratch / "folder", platform::FileAccess::kRead));
    EXPECT_FALSE(opened.IsOpen());
}

// A symbolic link under the name is neither followed nor replaced. Making one needs a right
// that Windows gives administrators and developer mode only; without it there is nothing to see.
TEST(PlatformFile, CreateDoesNotFollowASymbolicLink) {
    Scratch scratch;
    Write(scratch / "target", "target content");
    std::error_code error;
    fs::create_symlink(scratch / "target", scratch / "link", error);
    if (error) {
        GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
    }
    platform::UniqueFile created(platform::FileCreate(scratch / "link"));
    EXPECT_FALSE(created.IsOpen());
    EXPECT_EQ(Read(scratch / "target"), "target content");
}

// FileOpenNoLinks opens what FileOpen opens when no link is on the way; a missing file met none.
TEST(PlatformFile, OpenWithoutLinksOpensPlainPaths) {
    Scratch scratch;
    fs::create_directories(scratch / "a" / "游戏 b");
    Write(scratch / "a" / "游戏 b" / "file", "content");
    bool linkMet = true;
    platform::FileStamp stamp;
    platform::UniqueFile file(platform::FileOpenNoLinks(
        scratch / "a" / "游戏 b" / "file", platform::FileAccess::kRead, &stamp, &linkMet));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(linkMet);
    EXPECT_EQ(stamp.size, 7);
    EXPECT_EQ(ReadAll(file.Get()), "content");
    for (const fs::path& missing : {scratch / "a" / "missing", scratch / "gone" / "file"}) {
        linkMet = true;
        EXPECT_FALSE(
            platform::UniqueFile(
                platform::FileOpenNoLinks(missing, platform::FileAccess::kRead, nullptr, &linkMet))
                .IsOpen());
        EXPECT_FALSE(linkMet) << missing;
    }
}

// A link to a folder or to the file on the way is met, where links can be made at all (Windows
// gives the right to administrators and developer mode only).
TEST(PlatformFile, OpenWithoutLinksMeetsLinksOnTheWay) {
    Scratch scratch;
    fs::create_directories(scratch / "real");
    Write(scratch / "real" / "file", "content");
    std::error_code error;
    fs::create_directory_symlink(scratch / "real", scratch / "folder link", error);
    if (!error) {
        fs::create_symlink(scratch / "real" / "file", scratch / "real" / "file link", error);
    }
    if (error) {
        GTEST_SKIP() << "no symbolic link can be made here: " << error.message();
    }
    for (const fs::path& path :
         {scratch / "folder link" / "file", scratch / "real" / "file link"}) {
        bool linkMet = false;
        platform::UniqueFile file(
            platform::FileOpenNoLinks(path, platform::FileAccess::kRead, nullptr, &linkMet));
        // Either refused at the link, or (a system that cannot open without following links)
        // refused with the request to look at the path.
        EXPECT_FALSE(file.IsOpen()) << path;
        EXPECT_TRUE(linkMet) << path;
    }
}

TEST(PlatformFile, SeeksTruncatesAndStampsWhatItOpens) {
    Scratch scratch;
    const fs::path path = scratch / "游戏 data.bin";
    Write(path, "0123456789");
    platform::FileStamp before;
    platform::UniqueFile file(platform::FileOpen(path, platform::FileAccess::kReadWrite, &before));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(before.size, 10);
    const struct {
        int64_t offset;
        int origin;
        int64_t position;
    } seeks[] = {{3, 0, 3}, {2, 1, 5}, {-1, 2, 9}, {0, 2, 10}, {0, 7, -1}};
    for (const auto& s : seeks) {
        EXPECT_EQ(platform::FileSeek(file.Get(), s.offset, s.origin), s.position)
            << s.offset << " from " << s.origin;
    }
    ASSERT_TRUE(platform::FileTruncate(file.Get(), 4));
    // Truncating leaves the position alone, as a reader of the rest expects.
    EXPECT_EQ(platform::FileSeek(file.Get(), 0, 1), 10);
    ASSERT_EQ(platform::FileSeek(file.Get(), 0, 0), 0);
    EXPECT_EQ(ReadAll(file.Get()), "0123");

    platform::FileStamp after;
    platform::UniqueFile again(platform::FileOpen(path, platform::FileAccess::kNone, &after));
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(after.size, 4);
    EXPECT_EQ(after.identity, before.identity);
    EXPECT_EQ(after.device, before.device);
    EXPECT_NE(after, before);
    // kNone gives no access to the data.
    char byte;
    EXPECT_EQ(platform::FileRead(again.Get(), &byte, 1), -1);
}

TEST(PlatformFile, ReadsAtAnOffsetWhateverThePosition) {
    Scratch scratch;
    const fs::path path = scratch / "at.bin";
    Write(path, "0123456789");
    platform::UniqueFile file(platform::FileOpen(path, platform::FileAccess::kRead));
    ASSERT_TRUE(file.IsOpen());
    const struct {
        int64_t offset;
        uint32_t count;
        std::string expected;  // empty: nothing left to read
    } reads[] = {{0, 4, "0123"}, {7, 10, "789"}, {3, 1, "3"}, {10, 4, ""}, {4096, 4, ""}};
    ASSERT_EQ(platform::FileSeek(file.Get(), 5, 0), 5);
    for (const auto& r : reads) {
        char buffer[16] = {};
        EXPECT_EQ(platform::FileReadAt(file.Get(), r.offset, buffer, r.count),
                  static_cast<int64_t>(r.expected.size()))
            << r.offset;
        EXPECT_EQ(std::string(buffer, r.expected.size()), r.expected) << r.offset;
    }
    char byte;
    EXPECT_EQ(platform::FileReadAt(platform::kInvalidFileHandle, 0, &byte, 1), -1);
}

// The name gives the new file at once; a reader that holds the old one open keeps its content.
TEST(PlatformFile, RenameReplacingReplacesAFileEvenWhileItIsRead) {
    Scratch scratch;
    Write(scratch / "place", "first");
    Write(scratch / "place.part", "second");
    ASSERT_FALSE(platform::RenameReplacing(scratch / "place.part", scratch / "place"));
    EXPECT_EQ(Read(scratch / "place"), "second");
    EXPECT_FALSE(fs::exists(scratch / "place.part"));
    EXPECT_TRUE(platform::RenameReplacing(scratch / "missing", scratch / "place"));

    Write(scratch / "place.part", "third");
    platform::UniqueFile reader(platform::FileOpen(scratch / "place", platform::FileAccess::kRead));
    ASSERT_TRUE(reader.IsOpen());
    const std::error_code error =
        platform::RenameReplacing(scratch / "place.part", scratch / "place");
#ifdef _WIN32
    if (error.value() == kAccessDenied) {
        GTEST_SKIP() << "this system cannot replace a file that is open (Wine, Windows before 10 "
                        "1809, file systems other than NTFS)";
    }
#endif
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(Read(scratch / "place"), "third");
    EXPECT_EQ(ReadAll(reader.Get()), "second");
}

TEST(PlatformFile, ReadSmallFileTakesRegularFilesUpToTheLimit) {
    Scratch scratch;
    Write(scratch / "ten", "0123456789");
    fs::create_directory(scratch / "folder");
    const struct {
        const char* name;
        uintmax_t limit;
        std::optional<std::string> text;
    } cases[] = {
        {"ten", 10, "0123456789"},          {"ten", 9, std::nullopt},
        {"ten", 1 << 20, "0123456789"},     {"folder", 1 << 20, std::nullopt},
        {"missing", 1 << 20, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ReadSmallFile(scratch / c.name, c.limit), c.text)
            << c.name << " limit " << c.limit;
    }
}

TEST(PlatformMappedFile, MapsWholeRegularFilesOnly) {
    Scratch scratch;
    Write(scratch / "content", std::string("bytes\0and more", 14));
    Write(scratch / "empty", "");
    fs::create_directory(scratch / "folder");
    using Result = platform::MappedFile::OpenResult;
    const struct {
        const char* name;
        Result result;
        std::string bytes;
    } cases[] = {
        {"content", Result::kOpened, std::string("bytes\0and more", 14)},
        {"empty", Result::kCannotMap, ""},
        {"folder", Result::kCannotOpen, ""},
        {"missing", Result::kCannotOpen, ""},
    };
    for (const auto& c : cases) {
        platform::MappedFile file;
        EXPECT_EQ(file.Open(scratch / c.name), c.result) << c.name;
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(file.Bytes().data()), file.Bytes().size()),
            c.bytes)
            << c.name;
    }
}

// One connection over the loopback address, both ends as the server and its tests use them.
class PlatformSocket : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::SocketLibraryStart(), 0);
        started = true;
        ASSERT_EQ(platform::SocketCreateTcp(&listener), 0);
        platform::Ipv4Address loopback{{127, 0, 0, 1}, 0};
        ASSERT_EQ(platform::SocketBind(listener, loopback), 0);
        ASSERT_EQ(platform::SocketListen(listener, platform::kMaxListenBacklog), 0);
        ASSERT_EQ(platform::SocketLocalAddress(listener, &bound), 0);
        ASSERT_NE(bound.port, 0);
        ASSERT_EQ(platform::SocketCreateTcp(&client), 0);
        ASSERT_EQ(platform::SocketConnect(client, bound), 0);
        platform::SocketWaiter::Entry entry{listener};
        ASSERT_EQ(waiter.Wait(&entry, 1, kLongWaitMs), 1);
        ASSERT_TRUE(entry.readable);
        platform::Ipv4Address peer;
        ASSERT_EQ(platform::SocketAccept(listener, &server, &peer), 0);
        EXPECT_EQ(peer.bytes, loopback.bytes);
        ASSERT_EQ(platform::SocketSetNonBlocking(server, true), 0);
        ASSERT_EQ(platform::SocketSetNoDelay(server), 0);
    }
    void TearDown() override {
        for (platform::SocketHandle socket : {server, client, listener}) {
            platform::SocketClose(socket);
        }
        if (started) {
            platform::SocketLibraryStop();
        }
    }

    // Waits until the end is readable; false at the limit.
    bool WaitReadable(platform::SocketHandle socket) {
        platform::SocketWaiter::Entry entry{socket};
        return waiter.Wait(&entry, 1, kLongWaitMs) == 1 && entry.readable;
    }

    // Receives until count bytes came or the peer closed.
    std::string Receive(platform::SocketHandle socket, size_t count) {
        std::string received;
        char buffer[8192];
        while (received.size() < count && WaitReadable(socket)) {
            const int n = platform::SocketRecv(socket, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
        }
        return received;
    }

    static constexpr int kLongWaitMs = 60000;
    bool started = false;
    platform::SocketWaiter waiter;
    platform::SocketHandle listener = platform::kInvalidSocket;
    platform::SocketHandle client = platform::kInvalidSocket;
    platform::SocketHandle server = platform::kInvalidSocket;
    platform::Ipv4Address bound;
};

// A large buffer comes zeroed and writable to its last byte; on Linux it starts on a large page,
// or large pages could not back it.
TEST(PlatformMemory, LargeBuffersComeZeroedAndWritable) {
    for (size_t length : {size_t{2 * 1024 * 1024}, size_t{10 * 1024 * 1024 + 1}}) {
        SCOPED_TRACE(length);
        auto* buffer = static_cast<uint8_t*>(platform::MapLargeBuffer(length));
        ASSERT_NE(buffer, nullptr);
#ifndef _WIN32
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % (2 * 1024 * 1024), 0U);
#endif
        size_t nonZero = 0;
        for (size_t i = 0; i < length; i += 4093) {
            nonZero += buffer[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(nonZero, 0U);
        EXPECT_EQ(buffer[length - 1], 0);
        std::fill(buffer, buffer + length, uint8_t{0x5a});
        EXPECT_EQ(buffer[length - 1], 0x5a);
        platform::UnmapLargeBuffer(buffer, length);
    }
}

// A shrunk buffer keeps its bytes up to the new length; pages let go stay mapped and usable,
// holding either their old bytes or zeros until written again.
TEST(PlatformMemory, ShrunkAndDiscardedBuffersStayUsable) {
    constexpr size_t kLength = 6 * 1024 * 1024;
    constexpr size_t kShorter = 3 * 1024 * 1024 + 1;
    auto* buffer = static_cast<uint8_t*>(platform::MapLargeBuffer(kLength));
    ASSERT_NE(buffer, nullptr);
    std::fill(buffer, buffer + kLength, uint8_t{0x5a});
    platform::ShrinkLargeBuffer(buffer, kLength, kShorter);
    EXPECT_EQ(buffer[kShorter - 1], 0x5a);
#ifndef _WIN32
    // The tail beyond the page that holds the last byte is no longer mapped.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t kept = (kShorter + page - 1) / page * page;
    EXPECT_EQ(::msync(buffer, kept, MS_ASYNC), 0);
    EXPECT_NE(::msync(buffer + kept, kLength - kept, MS_ASYNC), 0);
#endif
    platform::DiscardLargeBufferPages(buffer, kShorter);
    size_t other = 0;
    for (size_t i = 0; i < kShorter; i += 4093) {
        other += buffer[i] != 0x5a && buffer[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(other, 0U);
    std::fill(buffer, buffer + kShorter, uint8_t{0xa5});
    EXPECT_EQ(buffer[0], 0xa5);
    EXPECT_EQ(buffer[kShorter - 1], 0xa5);
    platform::UnmapLargeBuffer(buffer, kShorter);
}

TEST_F(PlatformSocket, NonBlockingEndReportsWouldBlockThenTheBytesThenTheClose) {
    char buffer[16];
    EXPECT_EQ(platform::SocketRecv(server, buffer, sizeof buffer), -1);
    EXPECT_TRUE(platform::SocketErrorIsWouldBlock(platform::SocketLastError()));
    platform::SocketWaiter::Entry idle{server};
    EXPECT_EQ(waiter.Wait(&idle, 1, 0), 0);
    EXPECT_FALSE(idle.readable);

    ASSERT_EQ(platform::SocketSend(client, "ping", 4), 4);
    EXPECT_EQ(Receive(server, 4), "ping");

    platform::SocketWaiter::Entry writable{server, false, true};
    EXPECT_EQ(waiter.Wait(&writable, 1, kLongWaitMs), 1);
    EXPECT_TRUE(writable.writable);
    EXPECT_FALSE(writable.readable);

    platform::SocketClose(client);
    client = platform::kInvalidSocket;
    ASSERT_TRUE(WaitReadable(server));
    EXPECT_EQ(platform::SocketRecv(server, buffer, sizeof buffer), 0);
}

// A peer that has gone makes sends fail, sooner or later, without ending the program.
TEST_F(PlatformSocket, SendingToAPeerThatHasGoneFails) {
    platform::SocketClose(client);
    client = platform::kInvalidSocket;
    ASSERT_TRUE(WaitReadable(server));
    const std::string block(4096, 'x');
    EXPECT_TRUE(WaitUntil([&] {
        return platform::SocketSend(server, block.data(), static_cast<int>(block.size())) < 0 &&
               !platform::SocketErrorIsWouldBlock(platform::SocketLastError());
    }));
}

TEST_F(PlatformSocket, SendFileSendsTheRangeAskedFor) {
    Scratch scratch;
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 % 251);
    }
    Write(scratch / "file", content);
    platform::UniqueFile file(platform::FileOpen(scratch / "file", platform::FileAccess::kRead));
    ASSERT_TRUE(file.IsOpen());
    // The accepted end sends without blocking: each call takes what the socket takes of the
    // rest. The connecting end takes all of it.
    const platform::SocketHandle sender = server;
    const platform::SocketHandle receiver = client;
    ASSERT_EQ(platform::SocketSetNonBlocking(receiver, true), 0);
    const int64_t offset = 1000;
    const int64_t count = 150000;
    int64_t sent = 0;
    std::string received;
    while (sent < count) {
        const int64_t n = platform::SocketSendFile(sender, file.Get(), offset + sent, count - sent);
        if (n < 0) {
            ASSERT_TRUE(platform::SocketErrorIsWouldBlock(platform::SocketLastError()));
        } else {
            sent += n;
        }
        char buffer[65536];
        for (int got; (got = platform::SocketRecv(receiver, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<size_t>(got));
        }
    }
    EXPECT_EQ(
        platform::SocketSendFile(sender, file.Get(), static_cast<int64_t>(content.size()), 10), 0);
    platform::SocketShutdownSend(sender);
    received += Receive(receiver, static_cast<size_t>(count) - received.size());
    EXPECT_TRUE(received == content.substr(static_cast<size_t>(offset), static_cast<size_t>(count)))
        << received.size() << " bytes received";
}

TEST_F(PlatformSocket, WakeEndsTheCurrentOrTheNextWait) {
    platform::SocketWaiter::Entry entry{server};
    const auto start = std::chrono::steady_clock::now();
    waiter.Wake();
    EXPECT_EQ(waiter.Wait(&entry, 1, kLongWaitMs), 0);
    std::thread waker([this] { waiter.Wake(); });
    EXPECT_EQ(waiter.Wait(&entry, 1, kLongWaitMs), 0);
    waker.join();
    EXPECT_FALSE(entry.readable);
    // Both waits ended long before their limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
    // With nothing to wait for but the time, a wait ends too.
    EXPECT_EQ(waiter.Wait(nullptr, 0, 1), 0);
}

TEST(PlatformWakeup, WakeUpsAreTakenTogether) {
    platform::Wakeup wakeup;
    ASSERT_TRUE(wakeup.IsValid());
    EXPECT_FALSE(wakeup.Wait(0));
    wakeup.Wake();
    wakeup.Wake();
    EXPECT_TRUE(wakeup.Wait(0));
    EXPECT_FALSE(wakeup.Wait(0));
    std::thread waker([&] { wakeup.Wake(); });
    EXPECT_TRUE(wakeup.Wait(-1));
    waker.join();
}

// Pairs of threads hand a count back and forth, each pair on a word of its own: one thread
// makes it odd, the other even, and each sleeps while it is the other's turn. A wake-up that
// reached the wrong sleeper, or none, leaves both asleep for good.
TEST(PlatformWaitableWord, WakeUpsReachTheirSleeperWhileOtherWordsAreBusy) {
    platform::WaitableWord changed(1);
    changed.WaitWhile(0);  // the word holds something else: no sleep at all

    constexpr int kPairs = 4;
    constexpr int kTurns = 10000;
    std::vector<std::unique_ptr<platform::WaitableWord>> words;
    std::vector<std::thread> threads;
    for (int pair = 0; pair < kPairs; ++pair) {
        platform::WaitableWord& word =
            *words.emplace_back(std::make_unique<platform::WaitableWord>(0));
        for (int parity = 0; parity < 2; ++parity) {
            threads.emplace_back([&word, parity] {
                for (int turn = 0; turn < kTurns; ++turn) {
                    int count = word.value.load(std::memory_order_acquire);
                    while (count % 2 != parity) {
                        word.WaitWhile(count);
                        count = word.value.load(std::memory_order_acquire);
                    }
                    word.value.store(count + 1, std::memory_order_release);
                    word.WakeOne();
                }
            });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& word : words) {
        EXPECT_EQ(word->value.load(), 2 * kTurns);
    }
}

TEST(PlatformSystemText, PlainTextRoundTripsAndWhatCannotBeWrittenIsReported) {
    const std::wstring plain(L"launcher 1.0\0end", 16);
    bool ok = false;
    const std::string narrow = platform::WideToLocale(plain, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(narrow, std::string("launcher 1.0\0end", 16));
    EXPECT_EQ(platform::LocaleToWide(narrow, &ok), plain);
    EXPECT_TRUE(ok);
    EXPECT_EQ(platform::WideToOem(plain, &ok), narrow);
    EXPECT_TRUE(ok);
    // A lone surrogate is no character in any encoding.
    const std::wstring lone = std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b";
    platform::WideToLocale(lone, &ok);
    EXPECT_FALSE(ok);
}

TEST(PlatformClock, LocalTimestampHasItsFixedShape) {
    const std::string stamp = platform::LocalTimestamp();
    ASSERT_EQ(stamp.size(), 23u) << stamp;
    for (size_t i = 0; i < stamp.size(); ++i) {
        const char expected = std::string_view("0000-00-00 00:00:00.000")[i];
        if (expected == '0') {
            EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
        } else {
            EXPECT_EQ(stamp[i], expected) << stamp;
        }
    }
}

// A script of this system's kind, started detached, runs to its end.
TEST(PlatformProcess, StartsAScriptUnderAnAwkwardName) {
    Scratch scratch;
    fs::create_directory(scratch / "with space & 游戏");
    const fs::path report = scratch / "with space & 游戏" / "report.txt";
    const fs::path done = scratch / "with space & 游戏" / "done.txt";
    fs::path script;
    if (platform::NativeScriptKind() == platform::ScriptKind::kBatch) {
        // Batch files read their text in the console's code page; the paths stay out of it.
        script = scratch / "with space & 游戏" / "script.bat";
        Write(script, "@cd /d \"%~dp0\"\r\n@echo ran> report.txt\r\n@ren report.txt done.txt\r\n");
    } else {
        script = scratch / "with space & 游戏" / "script.sh";
        Write(script,
              "cd \"$(dirname \"$0\")\" && echo ran > report.txt && mv report.txt done.txt\n");
    }
    ASSERT_TRUE(platform::StartScriptDetached(script));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(done); }));
    EXPECT_EQ(Read(done).substr(0, 3), "ran");
    EXPECT_FALSE(fs::exists(report));
}

TEST(PlatformProcess, ReportsAProgramThatCannotStart) {
    Scratch scratch;
    Write(scratch / "not a program", "just text");
    for (const fs::path& program :
         {scratch / "missing", scratch / "not a program", scratch.Path()}) {
        EXPECT_FALSE(platform::StartDetached(program, {"argument"})) << program;
    }
}

TEST(PlatformProcess, TheRunningProgramIsANativeExecutable) {
    const fs::path self = platform::ExecutablePath();
    ASSERT_TRUE(fs::is_regular_file(self)) << self;
    std::optional<std::string> bytes = platform::ReadSmallFile(self, uintmax_t{1} << 30);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(platform::WhyNotNativeExecutable(*bytes), std::nullopt);
    EXPECT_NE(platform::WhyNotNativeExecutable(bytes->substr(0, 2)), std::nullopt);
    EXPECT_NE(platform::WhyNotNativeExecutable("#!/bin/sh\n"), std::nullopt);
}

// A process started with a low soft limit of open files gets all its hard limit allows; on
// Windows there is no such limit.
TEST(PlatformProcess, OpenFileLimitIsRaisedAsFarAsTheSystemAllows) {
#ifdef _WIN32
    EXPECT_FALSE(launcher::platform::RaiseOpenFileLimit());
#else
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const std::optional<int64_t> raised = launcher::platform::RaiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(raised);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(static_cast<rlim_t>(*raised), after.rlim_cur);
#endif
}

TEST(PlatformDesktop, ShortcutsAreFoundByTheirTarget) {
    Scratch scratch;
    const fs::path self = platform::ExecutablePath();
    ASSERT_TRUE(platform::CreateDesktopShortcut(self, scratch.Path(), "Demo 游戏"));
    const fs::path shortcut = platform::DesktopShortcutPath(scratch.Path(), "Demo 游戏");
    EXPECT_TRUE(fs::exists(shortcut)) << shortcut;
    EXPECT_EQ(platform::ResolveShortcutTarget(shortcut), self);
    EXPECT_TRUE(platform::FindDesktopShortcut(self, scratch.Path()));
    EXPECT_FALSE(platform::FindDesktopShortcut(self.parent_path() / "other", scratch.Path()));
    EXPECT_EQ(platform::ResolveShortcutTarget(scratch / "missing"), fs::path());
}

TEST(PlatformDesktop, BrowserEmulationValueFollowsTheMajorVersion) {
    const struct {
        const char* version;
        std::optional<uint32_t> value;
    } cases[] = {
        {"9.11.9600.18204", 9000}, {"11.0", 10001},       {"7.0", std::nullopt},
        {"8.0.7601", 8000},        {"10.0.9200", 10000},  {" 12", 10001},
        {"", std::nullopt},        {"abc", std::nullopt}, {"-9", std::nullopt},
        {"99999999999", 10001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::BrowserEmulationValueFor(c.version), c.value) << c.version;
    }
}

}  // namespace
