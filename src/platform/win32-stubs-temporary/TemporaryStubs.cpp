// TEMPORARY stand-ins for the Windows implementation of the platform interface, used only while
// src/platform/win32/ is empty, so that the Windows cross build links (desktop/: the pieces of
// the desktop front end's platform library). Every call fails (or
// answers "nothing"); nothing here is meant to stay: delete this folder once win32/ exists.

#include <chrono>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "platform/ExecutablePath.h"
#include "platform/File.h"
#include "platform/MappedFile.h"
#include "platform/Memory.h"
#include "platform/Module.h"
#include "platform/NetworkAdapter.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/SystemText.h"
#include "platform/Wakeup.h"

namespace launcher::platform {

namespace fs = std::filesystem;
constexpr int kNotImplemented = 50;  // ERROR_NOT_SUPPORTED

// Milliseconds of the steady clock cut to 32 bits, so the value wraps about every 49.7 days;
// unsigned subtraction of two readings stays right across one wrap.
uint32_t MillisecondCounter() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
// A fixed all-zero text in date and time layout, whatever the clock says.
std::string LocalTimestamp() {
    return "0000-00-00 00:00:00.000";
}

// Watches nothing, so the given Wakeup is never woken and TerminationRequested stays false.
bool WatchTerminationRequests(Wakeup&) {
    return false;
}
bool TerminationRequested() {
    return false;
}
bool StandardErrorIsTerminal() {
    return false;
}

fs::path DesktopFolder() {
    return {};
}
fs::path ResolveShortcutTarget(const fs::path&) {
    return {};
}
bool FindDesktopShortcut(const fs::path&, const fs::path&) {
    return false;
}
// Returns the folder unchanged, with no file name added for the shortcut.
fs::path DesktopShortcutPath(const fs::path& folder, std::string_view) {
    return folder;
}
bool CreateDesktopShortcut(const fs::path&, const fs::path&, std::string_view) {
    return false;
}
fs::path FolderInsteadOfDesktop(const fs::path& desktopFolder) {
    return desktopFolder;
}
fs::path AutostartEntryPath(std::string_view) {
    return {};
}
bool WriteAutostartEntry(std::string_view, const fs::path&, std::string_view) {
    return false;
}
bool RemoveAutostartEntry(std::string_view) {
    return false;
}
// Reports kCannotOpenKey and writes nothing.
BrowserEmulationResult WriteBrowserEmulation(const fs::path&) {
    return BrowserEmulationResult::kCannotOpenKey;
}

bool DisplayAvailable() {
    return false;
}
bool RunningAsAdministrator() {
    return false;
}

fs::path ExecutablePath() {
    return {};
}

int64_t FileTimeNowNs() {
    return 0;
}
FileHandle FileOpen(const fs::path&, FileAccess, FileStamp*) {
    return kInvalidFileHandle;
}
// Sets *linkMet to false when given, so the caller never reads an unset flag, then fails like
// FileOpen.
FileHandle FileOpenNoLinks(const fs::path&, FileAccess, FileStamp*, bool* linkMet) {
    if (linkMet != nullptr) {
        *linkMet = false;
    }
    return kInvalidFileHandle;
}
FileHandle FileCreate(const fs::path&) {
    return kInvalidFileHandle;
}
// -1 marks failure for reading, writing and seeking alike.
int64_t FileRead(FileHandle, void*, uint32_t) {
    return -1;
}
int64_t FileWrite(FileHandle, const void*, uint32_t) {
    return -1;
}
int64_t FileSeek(FileHandle, int64_t, int) {
    return -1;
}
bool FileTruncate(FileHandle, int64_t) {
    return false;
}
void FileClose(FileHandle) {}
std::optional<std::string> ReadSmallFile(const fs::path&, uintmax_t) {
    return std::nullopt;
}

MappedFile::~MappedFile() = default;
MappedFile::OpenResult MappedFile::Open(const fs::path&) {
    return OpenResult::kCannotOpen;
}
void MappedFile::Close() {}

void AdviseLargePages(void*, size_t) {}

// Fills *error when asked and returns no module, so ModuleSymbol has nothing to search.
void* LoadModuleImage(std::span<const unsigned char>, const char*, std::string* error) {
    if (error != nullptr) {
        *error = "not implemented";
    }
    return nullptr;
}
void* ModuleSymbol(void*, const char*) {
    return nullptr;
}

std::optional<HardwareAddress> FirstHardwareAddress() {
    return std::nullopt;
}

bool StartDetached(const fs::path&, const std::vector<std::string>&, ProcessPriority) {
    return false;
}
ScriptKind NativeScriptKind() {
    return ScriptKind::kBatch;
}
bool StartScriptDetached(const fs::path&) {
    return false;
}
// A returned text means the program cannot run natively, with the text as the reason, so every
// name is refused.
std::optional<std::string> WhyNotNativeExecutable(std::string_view) {
    return "not implemented";
}

// Each socket call that answers an error code gives kNotImplemented, and so does SocketLastError.
// Because SocketErrorIsWouldBlock is false for it, callers see a failure rather than a reason to
// retry.
int SocketLibraryStart() {
    return kNotImplemented;
}
void SocketLibraryStop() {}
int SocketLastError() {
    return kNotImplemented;
}
bool SocketErrorIsWouldBlock(int) {
    return false;
}
int SocketCreateTcp(SocketHandle*) {
    return kNotImplemented;
}
void SocketClose(SocketHandle) {}
int SocketSetNonBlocking(SocketHandle, bool) {
    return kNotImplemented;
}
int SocketSetRecvBufferSize(SocketHandle, int) {
    return kNotImplemented;
}
int SocketSetSendBufferSize(SocketHandle, int) {
    return kNotImplemented;
}
int SocketSetNoDelay(SocketHandle) {
    return kNotImplemented;
}
int SocketResolveIpv4(const std::string&, std::array<uint8_t, 4>*) {
    return kNotImplemented;
}
int SocketBind(SocketHandle, const Ipv4Address&) {
    return kNotImplemented;
}
int SocketListen(SocketHandle, int) {
    return kNotImplemented;
}
int SocketLocalAddress(SocketHandle, Ipv4Address*) {
    return kNotImplemented;
}
int SocketAccept(SocketHandle, SocketHandle*, Ipv4Address*) {
    return kNotImplemented;
}
int SocketConnect(SocketHandle, const Ipv4Address&) {
    return kNotImplemented;
}
// -1 is the failure value of the POSIX versions; SocketLastError then answers kNotImplemented.
int SocketRecv(SocketHandle, void*, int) {
    return -1;
}
int SocketSend(SocketHandle, const void*, int, bool) {
    return -1;
}
int64_t SocketSendFile(SocketHandle, FileHandle, int64_t, int64_t) {
    return -1;
}
void SocketShutdownSend(SocketHandle) {}

// State holds nothing: IsOpen is false and Wait returns -1, the same result as a failed poll.
struct SocketWaiter::State {};
SocketWaiter::SocketWaiter() = default;
SocketWaiter::~SocketWaiter() = default;
bool SocketWaiter::IsOpen() const {
    return false;
}
void SocketWaiter::Wake() {}
int SocketWaiter::Wait(Entry*, size_t, int) {
    return -1;
}

// Both conversions set *ok to false and return an empty text, so a caller can tell the failure
// from an empty input.
std::string WideToLocale(std::wstring_view, bool* ok) {
    if (ok != nullptr) {
        *ok = false;
    }
    return {};
}
std::wstring LocaleToWide(std::string_view, bool* ok) {
    if (ok != nullptr) {
        *ok = false;
    }
    return {};
}
std::wstring SystemErrorText(int) {
    return L"not implemented";
}
// Ignores the format and its arguments and returns an empty text.
std::wstring FormatWide(const wchar_t*, std::va_list) {
    return {};
}

// -1 is the handle value that IsValid treats as invalid; here IsValid is false outright, Wake does
// nothing and Wait returns false at once.
Wakeup::Wakeup() : handle_(-1) {}
Wakeup::~Wakeup() = default;
bool Wakeup::IsValid() const {
    return false;
}
void Wakeup::Wake() {}
bool Wakeup::Wait(int) {
    return false;
}

}  // namespace launcher::platform
