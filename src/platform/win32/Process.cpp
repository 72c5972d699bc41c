#include "platform/Process.h"

#include "WindowsApi.h"

#include <shellapi.h>

#include <cstring>

namespace launcher::platform {
namespace {

// The PE fields that a program for this machine carries.
#if defined(__x86_64__)
constexpr unsigned kNativeMachine = IMAGE_FILE_MACHINE_AMD64;
#elif defined(__i386__)
constexpr unsigned kNativeMachine = IMAGE_FILE_MACHINE_I386;
#elif defined(__aarch64__)
constexpr unsigned kNativeMachine = IMAGE_FILE_MACHINE_ARM64;
#else
#error "name this architecture's PE machine number"
#endif
constexpr unsigned kNativeMagic = sizeof(void*) == 8 ? 0x20B : 0x10B;  // PE32+ or PE32

unsigned ReadLittleEndian(std::string_view bytes, size_t at, unsigned width) {
    unsigned value = 0;
    for (unsigned i = 0; i < width; ++i) {
        value |= unsigned{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// Starts application with the command line as a process of its own: no handle of this process
// is inherited, a console program gets a console of its own that has no window (so it neither
// writes into this process's console nor shows one), and Ctrl+C in this process's console does
// not reach it. hidden asks a program with windows to start with its window hidden.
bool StartProcess(const std::wstring& application, std::wstring commandLine, DWORD priority,
                  bool hidden) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (hidden) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION started{};
    const DWORD flags = priority | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW;
    // The command line must be writable.
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                          nullptr, nullptr, &startup, &started)) {
        return false;
    }
    // Not waited for: the handles go at once, and the process leaves nothing behind when it ends.
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return true;
}

}  // namespace

bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   ProcessPriority priority) {
    std::wstring commandLine = win32::QuotedArgument(program.wstring());
    for (const std::string& argument : arguments) {
        commandLine += L' ';
        commandLine += win32::QuotedArgument(win32::Utf8ToWide(argument));
    }
    // At kNormal the program gets this process's priority class, whatever it is.
    const DWORD priorityClass = priority == ProcessPriority::kIdle
                                    ? IDLE_PRIORITY_CLASS
                                    : ::GetPriorityClass(::GetCurrentProcess());
    return StartProcess(program.wstring(), std::move(commandLine), priorityClass, false);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(win32::WideToUtf8(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

std::optional<std::string> EnvironmentVariable(const char* name) {
    const std::wstring wideName = win32::Utf8ToWide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            // Not set, or set to the empty text.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return win32::WideToUtf8(value);
        }
        value.resize(length);  // the size asked for, terminator included
    }
}

ScriptKind NativeScriptKind() {
    return ScriptKind::kBatch;
}

bool StartScriptDetached(const std::filesystem::path& script) {
    // The command interpreter from the system's folder, never one found along the search path;
    // /d leaves out the commands the registry may ask it to run first. /s /c takes the rest of
    // the line, less its outer quotes, as the command: the script's path in quotes of its own.
    const std::wstring system = win32::SystemFolder();
    if (system.empty()) {
        return false;
    }
    const std::wstring interpreter = system + L"cmd.exe";
    std::wstring commandLine = win32::QuotedArgument(interpreter) + L" /d /s /c \"\"";
    commandLine += script.wstring();
    commandLine += L"\"\"";
    return StartProcess(interpreter, std::move(commandLine), IDLE_PRIORITY_CLASS, true);
}

void LeaveIdlePriority() {
    if (::GetPriorityClass(::GetCurrentProcess()) == IDLE_PRIORITY_CLASS) {
        ::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    }
}

std::optional<std::string> WhyNotNativeExecutable(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.substr(0, 2) != "MZ") {
        return "not a Windows program (no MZ header)";
    }
    if (bytes.size() < 0x40) {
        return "the MZ header is cut short";
    }
    const size_t pe = ReadLittleEndian(bytes, 0x3C, 4);
    // The signature, the file header (20 bytes) and the optional header's magic number.
    if (pe > bytes.size() || bytes.size() - pe < 4 + 20 + 2) {
        return "the PE header lies outside the file";
    }
    if (bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
        return "no PE header";
    }
    const unsigned machine = ReadLittleEndian(bytes, pe + 4, 2);
    const unsigned characteristics = ReadLittleEndian(bytes, pe + 22, 2);
    const unsigned magic = ReadLittleEndian(bytes, pe + 24, 2);
    if ((characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0 ||
        (characteristics & IMAGE_FILE_DLL) != 0) {
        return "not a program (PE characteristics " + std::to_string(characteristics) + ")";
    }
    if (magic != kNativeMagic) {
        const char* native = kNativeMagic == 0x20B ? "64" : "32";
        switch (magic) {
            case 0x10B:
            case 0x20B:
                return std::string(magic == 0x10B ? "a 32" : "a 64") +
                       "-bit program; the running launcher is a " + native + "-bit one";
            default:
                return "a PE image of no known word size";
        }
    }
    if (machine != kNativeMachine) {
        return "a program for another architecture (PE machine " + std::to_string(machine) +
               ", this machine is " + std::to_string(kNativeMachine) + ")";
    }
    return std::nullopt;
}

// Sockets and files are kernel handles here, without a per-process limit to raise.
std::optional<int64_t> RaiseOpenFileLimit() {
    return std::nullopt;
}

}  // namespace launcher::platform
