#include "platform/GlobalHotKey.h"
#include "platform/SystemText.h"

#include "platform/win32/WindowsApi.h"

#include <atomic>
#include <future>
#include <thread>

// The key is a hot key registered for a thread of its own: the system posts WM_HOTKEY to that
// thread's message queue whichever window has the focus. The thread counts the presses and
// sends a datagram to a UDP socket connected to itself on the loopback address, which makes
// the socket readable: that socket is EventFd(), the kind of handle a socket notifier watches
// on Windows.
namespace launcher::platform {
namespace {

constexpr int kHotKeyId = 0x5520;

}  // namespace

struct GlobalHotKey::Connection {
    bool socketLibrary = false;
    SOCKET notify = INVALID_SOCKET;
    std::thread thread;
    DWORD threadId = 0;
    std::atomic<int> presses{0};
    std::atomic<bool> running{false};

    ~Connection() {
        if (thread.joinable()) {
            ::PostThreadMessageW(threadId, WM_QUIT, 0, 0);
            thread.join();
        }
        if (notify != INVALID_SOCKET) {
            ::closesocket(notify);
        }
        if (socketLibrary) {
            ::WSACleanup();
        }
    }

    bool OpenNotifySocket() {
        WSADATA data;
        socketLibrary = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (!socketLibrary) {
            return false;
        }
        notify = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (notify == INVALID_SOCKET) {
            return false;
        }
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof self;
        u_long nonBlocking = 1;
        return ::bind(notify, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0 &&
               ::getsockname(notify, reinterpret_cast<sockaddr*>(&self), &length) == 0 &&
               ::connect(notify, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0 &&
               ::ioctlsocket(notify, FIONBIO, &nonBlocking) == 0;
    }

    // The thread that owns the hot key: it registers it, reports whether that worked, and then
    // serves the presses until it is asked to quit.
    void Run(std::promise<DWORD> registered) {
        MSG message;
        // The thread's message queue exists from the first call that looks at it.
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        // Read by the destructor, after the promise below has published it.
        threadId = ::GetCurrentThreadId();
        // MOD_NOREPEAT: a key held down is one press, not a stream of them.
        if (!::RegisterHotKey(nullptr, kHotKeyId, MOD_NOREPEAT, VK_HOME)) {
            registered.set_value(::GetLastError());
            return;
        }
        running = true;
        registered.set_value(ERROR_SUCCESS);
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == WM_HOTKEY && message.wParam == kHotKeyId) {
                ++presses;
                const char byte = 1;
                ::send(notify, &byte, 1, 0);  // a full buffer already says so
            }
        }
        ::UnregisterHotKey(nullptr, kHotKeyId);
        running = false;
        // A last datagram, so that a watcher learns that no more presses come.
        const char byte = 0;
        ::send(notify, &byte, 1, 0);
    }
};

std::unique_ptr<GlobalHotKey> GlobalHotKey::GrabHomeKey(std::string* whyNot) {
    auto connection = std::make_unique<Connection>();
    if (!connection->OpenNotifySocket()) {
        if (whyNot != nullptr) {
            *whyNot = "cannot make the socket that reports the presses: " +
                      win32::WideToUtf8(SystemErrorText(::WSAGetLastError()));
        }
        return nullptr;
    }
    std::promise<DWORD> registered;
    std::future<DWORD> result = registered.get_future();
    Connection* owner = connection.get();
    connection->thread = std::thread(&Connection::Run, owner, std::move(registered));
    const DWORD code = result.get();
    if (code != ERROR_SUCCESS) {
        connection->thread.join();
        if (whyNot != nullptr) {
            *whyNot = code == ERROR_HOTKEY_ALREADY_REGISTERED
                          ? "another program holds the key"
                          : "the system refused the hot key: " +
                                win32::WideToUtf8(SystemErrorText(static_cast<int>(code)));
        }
        return nullptr;
    }
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(std::move(connection)));
}

GlobalHotKey::GlobalHotKey(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

GlobalHotKey::~GlobalHotKey() = default;

int GlobalHotKey::EventFd() const {
    // Socket handles are kernel handle values, which fit in 32 bits on 64-bit Windows too.
    return static_cast<int>(connection_->notify);
}

int GlobalHotKey::TakePresses() {
    char drained[64];
    while (::recv(connection_->notify, drained, sizeof drained, 0) > 0) {
    }
    return connection_->presses.exchange(0);
}

bool GlobalHotKey::Connected() const {
    return connection_->running.load();
}

}  // namespace launcher::platform
