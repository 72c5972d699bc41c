/*
 * Hosts a WebView2 browser control in a parent window and turns the runtime's COM callbacks into
 * the plain handlers of WebView. WebView::Create starts the environment, either through a loader
 * DLL beside the program or through the installed runtime. The environment's completion handler
 * asks for a controller, and the controller's completion handler calls
 * WebViewState::ControllerCreated, which configures the page, attaches event handlers and replays
 * the calls queued during creation. All shared state lives in one WebViewState: the view holds it
 * through a shared_ptr and every runtime callback reaches it through a weak_ptr. Its phase decides
 * whether a call runs now, waits in pending or is dropped, and Close or destruction ends that
 * phase and releases the runtime's objects.
 */
#include "ui/win32/web/WebView.h"
#include "ui/win32/web/CoreWebView2.h"

#include "support/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

// The runtime answers every request through a completion handler or an event handler: COM
// objects of ours that it holds. They hold the view's state weakly, so that a view destroyed
// before its creation completed (or from inside one of its own events) leaves them nothing to
// touch; a controller that arrives for a view that is gone is closed at once.
namespace launcher::winui {
namespace {

using namespace webview2;

// Converts UTF-8 to UTF-16 in two passes. The first call, with no buffer, returns the count of
// wide characters needed, and the second fills a string of exactly that size. Because the input
// length is given, no terminator is counted: "héllo" (6 bytes) gives 5 wide characters.
std::wstring Wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

// The reverse of Wide, sized the same way: the first call measures the UTF-8 byte count and the
// second writes it, so L"é" becomes a 2-byte string.
std::string Utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

// A string the runtime allocated for us, as UTF-8; the runtime's copy is freed.
std::string TakeString(LPWSTR text) {
    // A null string reads as empty; the free below runs either way, and CoTaskMemFree accepts
    // null.
    std::string utf8 = text != nullptr ? Utf8(text) : std::string();
    ::CoTaskMemFree(text);
    return utf8;
}

// Copies the string and its terminator into CoTaskMemAlloc memory, the allocator COM callers free
// out-parameter strings with. A 3-character string takes (3 + 1) * 2 = 8 bytes. It returns null
// when allocation fails, which Give turns into E_OUTOFMEMORY.
LPWSTR CoTaskCopy(const std::wstring& text) {
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

// Prints eight upper-case hex digits, so HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) comes out as
// "0x80070002"; the ten characters and the terminator fit the 16-byte buffer.
std::string HresultText(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// An owning reference to a COM object.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    // Takes a reference of its own.
    static ComRef Share(T* object) {
        // Used for objects the runtime passes into a handler, which the handler must AddRef to
        // keep past the call.
        if (object != nullptr) {
            object->AddRef();
        }
        ComRef ref;
        ref.object = object;
        return ref;
    }
    // Copying is forbidden so that each ComRef is the one owner of its reference; a move hands the
    // reference over and leaves the source empty.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    // A self-move is skipped; without the check, Reset would release the very reference about to
    // be taken back.
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            Reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    ~ComRef() { Reset(); }

    // The field is nulled before Release runs, so the ComRef is empty whatever Release does, and a
    // second Reset does nothing.
    void Reset() {
        if (object != nullptr) {
            std::exchange(object, nullptr)->Release();
        }
    }
    T* Get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    // For out parameters: the reference written there is owned.
    T** Out() {
        // The old reference is released first, so a call that writes a new pointer here does not
        // leak it.
        Reset();
        return &object;
    }
    // The target starts empty through Out, so an object lacking the interface yields a ComRef that
    // tests false. This is how Configure and ClearCache detect a runtime too old for a feature.
    template <typename Other>
    ComRef<Other> As() const {
        ComRef<Other> other;
        if (object != nullptr) {
            object->QueryInterface(Other::kIid, reinterpret_cast<void**>(other.Out()));
        }
        return other;
    }

private:
    T* object = nullptr;
};

// The reference count and IUnknown of the objects we hand to the runtime.
template <typename Interface>
class ComObject : public Interface {
public:
    // Answers only IUnknown and the single interface implemented, adding a reference for the
    // caller as COM requires.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == Interface::kIid) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the creator, and Release deletes the object when the last
    // reference goes; objects must therefore be made with new and never deleted directly.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // Protected so that only Release destroys; virtual so that delete this runs the derived
    // class's destructor.
    virtual ~ComObject() = default;

private:
    // Atomic so that AddRef and Release from different threads do not race.
    std::atomic<ULONG> references{1};
};

// A completion or event handler whose Invoke calls a function.
template <typename Interface, typename... Args>
class Callback final : public ComObject<Interface> {
public:
    // Wraps a std::function whose parameters are the interface's Invoke parameters, raw interface
    // pointers included; a function that keeps one past the call must Share it.
    explicit Callback(std::function<void(Args...)> call) : call(std::move(call)) {}
    // Always reports S_OK, whatever the function did, so no handler's outcome is reported back to
    // the runtime.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        call(args...);
        return S_OK;
    }

private:
    std::function<void(Args...)> call;
};

// The new object's initial count of 1 is adopted through Out with no extra AddRef. Once the
// runtime has taken its own reference, this ComRef going out of scope leaves the handler alive for
// as long as the runtime holds it.
template <typename Interface, typename... Args>
ComRef<Interface> MakeCallback(std::function<void(Args...)> call) {
    ComRef<Interface> ref;
    *ref.Out() = new Callback<Interface, Args...>(std::move(call));
    return ref;
}

// A read-only stream over a response body that requests share, so that a large file is not
// copied per request. The body never changes and each stream has its own position, so the
// runtime may read it on any thread: the free-threaded marshaler spares it a proxy.
class SharedBodyStream final : public IStream {
public:
    // The marshaler is aggregated with this stream as its outer object. If creation fails,
    // marshaler stays empty and QueryInterface simply refuses IMarshal.
    SharedBodyStream(std::shared_ptr<const std::vector<unsigned char>> body, ULONGLONG position)
        : body(std::move(body)), position(position) {
        ::CoCreateFreeThreadedMarshaler(static_cast<IStream*>(this), marshaler.Out());
    }

    // The stream answers IUnknown, ISequentialStream and IStream itself, and hands IMarshal to the
    // aggregated free-threaded marshaler.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        if (iid == IID_IMarshal && marshaler) {
            return marshaler->QueryInterface(iid, out);
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // Copies the smaller of size and the bytes left from the shared body. For a 10-byte body at
    // position 8, a request for 4 copies 2, moves to 10 and returns S_FALSE because fewer bytes
    // than asked were read. At or past the end the count is 0; a null body reads as empty.
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        ULONGLONG total = body ? body->size() : 0;
        ULONG count =
            position < total ? static_cast<ULONG>(std::min<ULONGLONG>(size, total - position)) : 0;
        if (count > 0) {
            std::memcpy(buffer, body->data() + position, count);
            position += count;
        }
        if (read != nullptr) {
            *read = count;
        }
        return count == size ? S_OK : S_FALSE;
    }
    // Writing and resizing are refused, which keeps the shared body unchanged for every stream
    // over it.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
        return STG_E_ACCESSDENIED;
    }
    // The base follows the origin, and only a negative result is rejected; a position past the end
    // is accepted and then reads nothing. Seeking -4 from STREAM_SEEK_END on a 10-byte body lands
    // at 6.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* newPosition) override {
        LONGLONG base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<LONGLONG>(position);
        } else if (origin == STREAM_SEEK_END) {
            base = body ? static_cast<LONGLONG>(body->size()) : 0;
        } else if (origin != STREAM_SEEK_SET) {
            return STG_E_INVALIDFUNCTION;
        }
        if (base + move.QuadPart < 0) {
            return STG_E_INVALIDFUNCTION;
        }
        position = static_cast<ULONGLONG>(base + move.QuadPart);
        if (newPosition != nullptr) {
            newPosition->QuadPart = position;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    // A read-only stream has nothing to commit or revert, so both succeed.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    // Reports only the type, the size and read access; the name stays null, so the flag that asks
    // to skip it changes nothing.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = body ? body->size() : 0;
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    // The clone shares the body and starts at this stream's position; the two positions then move
    // independently. The clone's one reference belongs to the caller.
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
        if (clone == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        *clone = new SharedBodyStream(body, position);
        return S_OK;
    }

private:
    // Private so that only Release deletes the stream.
    ~SharedBodyStream() = default;

    // A pointer to const shared by the handler's answer and every stream over it; the bytes are
    // freed when the last of them lets go.
    std::shared_ptr<const std::vector<unsigned char>> body;
    // This stream's own read offset, shared with no clone.
    ULONGLONG position;
    std::atomic<ULONG> references{1};
    ComRef<IUnknown> marshaler;
};

// The environment options, made only to pass browser arguments. The runtime asks for the
// target version and refuses the options without one: it is that of the SDK our declarations
// follow.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
public:
    // The getters hand out CoTaskMem copies for the caller to free; the setters store a null value
    // as an empty string.
    explicit EnvironmentOptions(std::wstring arguments) : arguments(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return Give(arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return Give(language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language = value != nullptr ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return Give(targetVersion, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        targetVersion = value != nullptr ? value : L"";
        return S_OK;
    }
    // Single sign-on is always reported as off, and setting it is accepted but ignored.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) {
            return E_POINTER;
        }
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return S_OK;
    }

private:
    // Fails with E_POINTER on a null out parameter and E_OUTOFMEMORY when the copy cannot be
    // allocated.
    static HRESULT Give(const std::wstring& text, LPWSTR* value) {
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = CoTaskCopy(text);
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    std::wstring arguments;
    std::wstring language;
    // Sent as the target compatible browser version, which the runtime reads through the getter
    // above.
    std::wstring targetVersion = L"108.0.1462.37";
};

// GetModuleFileNameW truncates to the buffer and returns the buffer's size when the path does not
// fit, so the buffer doubles until the length comes back smaller. A 300-character path fills the
// first 260-character buffer, then fits in 520, which is cut to 300 before the parent folder is
// taken. An empty path comes back if the call fails.
std::filesystem::path ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

// Yields null when the module lacks the export, which both callers check before calling.
template <typename Function>
Function Export(HMODULE module, const char* name) {
    // Through the type that matches every function, which -Wcast-function-type accepts.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// Starts making the environment: through WebView2Loader.dll beside the program when it is
// there, else through the installed runtime's own DLL. The modules stay loaded: the runtime's
// objects live in them.
HRESULT StartEnvironment(const std::filesystem::path& userDataFolder, IUnknown* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                         std::string* whyNot) {
    // An empty user data folder is passed as null, leaving the choice of folder to the runtime.
    PCWSTR folder = userDataFolder.empty() ? nullptr : userDataFolder.c_str();
    std::filesystem::path loaderPath = ProgramFolder() / L"WebView2Loader.dll";
    // The loader is tried only when the file exists. If it cannot be loaded or lacks the export,
    // the module is freed, a message is logged and the installed runtime is used instead.
    if (::GetFileAttributesW(loaderPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (HMODULE loader = ::LoadLibraryW(loaderPath.c_str())) {
            auto create = Export<CreateCoreWebView2EnvironmentWithOptionsFunction>(
                loader, "CreateCoreWebView2EnvironmentWithOptions");
            if (create != nullptr) {
                // The loader's entry point takes the typed options interface, so the IUnknown is
                // queried for it; if the query fails, null options are passed.
                ComRef<ICoreWebView2EnvironmentOptions> typedOptions;
                if (options != nullptr) {
                    options->QueryInterface(ICoreWebView2EnvironmentOptions::kIid,
                                            reinterpret_cast<void**>(typedOptions.Out()));
                }
                // A null browser folder lets the loader find the installed runtime itself.
                HRESULT result = create(nullptr, folder, typedOptions.Get(), handler);
                if (FAILED(result)) {
                    *whyNot = "WebView2Loader.dll could not start the WebView2 runtime (" +
                              HresultText(result) + ")";
                }
                // Once the loader's entry point is found, its result is final: a failure here
                // returns without trying the runtime directly.
                return result;
            }
            ::FreeLibrary(loader);
        }
        ostlib::Log(ostlib::LogLevel::kError, "web view: {}",
                    "WebView2Loader.dll beside the program cannot be used; loading the runtime "
                    "directly");
    }

    // Each failure from here on sets whyNot and returns a failing HRESULT, which Create logs
    // before returning null.
    auto runtime = FindWebViewRuntime();
    if (!runtime) {
        *whyNot = "the Microsoft Edge WebView2 Runtime is not installed";
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // The altered search path finds the DLL's own dependencies beside it.
    HMODULE client =
        ::LoadLibraryExW(runtime->clientDll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (client == nullptr) {
        HRESULT result = HRESULT_FROM_WIN32(::GetLastError());
        *whyNot = "the WebView2 runtime " + Utf8(runtime->version) + " cannot be loaded (" +
                  HresultText(result) + ")";
        return result;
    }
    auto create = Export<CreateWebViewEnvironmentWithOptionsInternalFunction>(
        client, "CreateWebViewEnvironmentWithOptionsInternal");
    if (create == nullptr) {
        *whyNot = "the WebView2 runtime " + Utf8(runtime->version) +
                  " lacks the entry point this program calls";
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    // Unlike the loader's entry point, this one takes the options as the IUnknown given.
    HRESULT result = create(true, kInstalledRuntime, folder, options, handler);
    if (FAILED(result)) {
        *whyNot = "the WebView2 runtime " + Utf8(runtime->version) + " refused to start (" +
                  HresultText(result) + ")";
    }
    return result;
}

// "Content-Type: ..." for the response; a line break in the type would start a header of
// its own, so it goes.
std::wstring ResponseHeaders(const std::string& contentType) {
    // No content type means no header at all, so the response carries an empty header string.
    if (contentType.empty()) {
        return {};
    }
    std::string type;
    // Drops carriage returns and line feeds, so "text/html\r\nX: y" becomes the single header
    // "Content-Type: text/htmlX: y".
    for (char c : contentType) {
        if (c != '\r' && c != '\n') {
            type += c;
        }
    }
    return Wide("Content-Type: " + type);
}

// What the view's handlers reach: shared by the view and, weakly, by the runtime's callbacks.
struct WebViewState {
    // The phase is kCreating until ControllerCreated finishes setup (kCreated) or a step fails
    // (kFailed); Close sets kClosed from any phase. kFailed and kClosed are final: Fail ignores
    // them, and Run drops calls made in them.
    enum class Phase { kCreating, kCreated, kFailed, kClosed };

    // The window the controller is created in.
    HWND parent = nullptr;
    WebView::Options options;
    WebView::Handlers handlers;
    Phase phase = Phase::kCreating;
    // Calls made before creation completed, carried out in order once it has.
    std::vector<std::function<void(WebViewState&)>> pending;
    ComRef<ICoreWebView2Environment> environment;
    ComRef<ICoreWebView2Controller> controller;
    ComRef<ICoreWebView2> webView;
    // The last owner to let go of the state (the view, or a callback holding a locked pointer
    // during an event) closes the controller through this.
    ~WebViewState() { ReleaseRuntime(); }

    // Drops queued calls first, then releases the page, closes the controller before releasing it,
    // and releases the environment last. Since every ComRef is empty afterwards, a repeat call
    // does nothing.
    void ReleaseRuntime() {
        pending.clear();
        webView.Reset();
        if (controller) {
            controller->Close();
            controller.Reset();
        }
        environment.Reset();
    }

    // Only the first failure of a live view is reported. The phase is set before the runtime is
    // released and the handler runs, so anything the failed handler does, closing the view
    // included, sees a finished state.
    void Fail(HRESULT result, const std::string& what) {
        if (phase == Phase::kFailed || phase == Phase::kClosed) {
            return;
        }
        phase = Phase::kFailed;
        ReleaseRuntime();
        std::string why = what + " (" + HresultText(result) + ")";
        ostlib::Log(ostlib::LogLevel::kError, "web view: {}", why);
        if (handlers.failed) {
            handlers.failed(why);
        }
    }

    // Carries out call now when the view exists, later when it is still being made.
    void Run(std::function<void(WebViewState&)> call) {
        // Calls made in kFailed or kClosed are dropped without notice.
        if (phase == Phase::kCreated) {
            call(*this);
        } else if (phase == Phase::kCreating) {
            pending.push_back(std::move(call));
        }
    }

    void ControllerCreated(ICoreWebView2Controller* created,
                           const std::shared_ptr<WebViewState>& self);
    void Configure();
    void AddEventHandlers(const std::shared_ptr<WebViewState>& self);
    void ResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);
};

// Turns off the dialogs, menus, developer tools, zoom and status bar, then sets the controller's
// default background from options.background. Each optional interface is used only when the
// runtime offers it.
void WebViewState::Configure() {
    ComRef<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webView->get_Settings(settings.Out())) && settings) {
        settings->put_AreDefaultScriptDialogsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        // Reload, find, print and the like: a game page has no use for them.
        if (auto settings3 = settings.As<ICoreWebView2Settings3>()) {
            // On runtimes without Settings3, As yields an empty reference and the browser's
            // accelerator keys stay on.
            settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        }
    }
    if (auto controller2 = controller.As<ICoreWebView2Controller2>()) {
        // COREWEBVIEW2_COLOR's fields run alpha, red, green, blue; alpha is fixed at 255, fully
        // opaque, and the channels come out of the COLORREF.
        COREWEBVIEW2_COLOR color{255, GetRValue(options.background), GetGValue(options.background),
                                 GetBValue(options.background)};
        controller2->put_DefaultBackgroundColor(color);
    }
}

// Every handler reaches the state only through live, so the runtime's references to the handlers
// never keep the state alive. The one token is overwritten by each registration, since no handler
// here is removed by token.
void WebViewState::AddEventHandlers(const std::shared_ptr<WebViewState>& self) {
    std::weak_ptr<WebViewState> weak = self;
    // The state while the view exists, for an event to act on.
    auto live = [weak]() -> std::shared_ptr<WebViewState> {
        // Yields null once the state is gone or no longer kCreated, so events arriving after Close
        // or a failure do nothing.
        auto state = weak.lock();
        return state && state->phase == Phase::kCreated ? state : nullptr;
    };
    EventRegistrationToken token;

    auto starting = MakeCallback<ICoreWebView2NavigationStartingEventHandler>(
        std::function([live](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            // A false return from navigationStarting cancels the navigation; with no handler set,
            // every navigation proceeds.
            auto state = live();
            if (!state || !state->handlers.navigationStarting) {
                return;
            }
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!state->handlers.navigationStarting(TakeString(uri))) {
                args->put_Cancel(TRUE);
            }
        }));
    webView->add_NavigationStarting(starting.Get(), &token);

    // The URI reported is the sender's current Source, read when the event fires.
    auto completed = MakeCallback<ICoreWebView2NavigationCompletedEventHandler>(std::function(
        [live](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
            auto state = live();
            if (!state || !state->handlers.navigationCompleted) {
                return;
            }
            BOOL success = FALSE;
            args->get_IsSuccess(&success);
            LPWSTR uri = nullptr;
            sender->get_Source(&uri);
            state->handlers.navigationCompleted(TakeString(uri), success != FALSE);
        }));
    webView->add_NavigationCompleted(completed.Get(), &token);

    auto newWindow = MakeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
        std::function([live](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // Handled with no new window given: the runtime opens none.
            args->put_Handled(TRUE);
            // Handled is set before this check, so new windows are suppressed even with no handler
            // or a closed view.
            auto state = live();
            if (!state || !state->handlers.newWindowRequested) {
                return;
            }
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            state->handlers.newWindowRequested(TakeString(uri));
        }));
    webView->add_NewWindowRequested(newWindow.Get(), &token);

    auto key = MakeCallback<ICoreWebView2AcceleratorKeyPressedEventHandler>(std::function(
        [live](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            auto state = live();
            if (!state || !state->handlers.keyPressed) {
                return;
            }
            // The kind starts as key up, so a failed read is treated as a key release and ignored;
            // only key-down and system-key-down presses reach the handler.
            COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            UINT virtualKey = 0;
            INT lParam = 0;
            args->get_KeyEventKind(&kind);
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
                return;
            }
            args->get_VirtualKey(&virtualKey);
            args->get_KeyEventLParam(&lParam);
            // Bit 30 of a key message's lParam is the previous key state, set while the key was
            // already down, so auto-repeated presses report repeat as true.
            const bool repeat = (static_cast<UINT>(lParam) & (1u << 30)) != 0;
            // A true return marks the key handled, so the browser does not act on it as well.
            if (state->handlers.keyPressed(virtualKey, repeat)) {
                args->put_Handled(TRUE);
            }
        }));
    controller->add_AcceleratorKeyPressed(key.Get(), &token);

    auto message = MakeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
        std::function([live](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            auto state = live();
            if (!state || !state->handlers.messageReceived) {
                return;
            }
            LPWSTR text = nullptr;
            // TryGetWebMessageAsString fails for messages not posted as a string; those messages
            // are ignored, and any string returned is freed.
            if (FAILED(args->TryGetWebMessageAsString(&text))) {
                ::CoTaskMemFree(text);
                return;
            }
            state->handlers.messageReceived(TakeString(text));
        }));
    webView->add_WebMessageReceived(message.Get(), &token);

    auto resource = MakeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
        std::function([live](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto state = live()) {
                state->ResourceRequested(args);
            }
        }));
    webView->add_WebResourceRequested(resource.Get(), &token);
    // Only requests matching these filters reach ResourceRequested. A refused filter is logged,
    // and the filters after it are still added.
    for (const std::string& filter : options.resourceFilters) {
        HRESULT result = webView->AddWebResourceRequestedFilter(
            Wide(filter).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(result)) {
            ostlib::LogError(static_cast<int>(result), "web view: {}",
                             "a resource filter was refused");
        }
    }
}

// Asks resourceRequested for an answer and builds the runtime's response from it. With no handler
// or no answer, the result is 404 "Not Found" with no body and no headers. An answer with status
// 200, reason "OK" and type "text/html" becomes a 200 response with "Content-Type: text/html" and
// a stream at position 0.
void WebViewState::ResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    // On failure uri may still be null; CoTaskMemFree accepts that.
    if (FAILED(args->get_Request(request.Out())) || !request || FAILED(request->get_Uri(&uri))) {
        ::CoTaskMemFree(uri);
        return;
    }
    std::string url = TakeString(uri);
    std::optional<WebResponse> answer;
    // The handler runs before the phase check below. The environment is checked as well because
    // ReleaseRuntime empties it.
    if (handlers.resourceRequested) {
        answer = handlers.resourceRequested(url);
    }
    // The handler may have closed the view.
    if (phase != Phase::kCreated || !environment) {
        return;
    }
    ComRef<IStream> content;
    std::wstring reason = L"Not Found";
    std::wstring headers;
    int status = 404;
    // The new stream's single reference is adopted through Out and shares answer->body, so the
    // bytes are not copied; a null body reads as empty.
    if (answer) {
        status = answer->status;
        reason = Wide(answer->reason);
        headers = ResponseHeaders(answer->contentType);
        *content.Out() = new SharedBodyStream(answer->body, 0);
    }
    ComRef<ICoreWebView2WebResourceResponse> response;
    HRESULT result = environment->CreateWebResourceResponse(content.Get(), status, reason.c_str(),
                                                            headers.c_str(), response.Out());
    // On failure the request is left without a response set here.
    if (FAILED(result) || !response) {
        ostlib::LogError(static_cast<int>(result), "web view: {}",
                         "the runtime refused a response");
        return;
    }
    args->put_Response(response.Get());
}

void WebViewState::ControllerCreated(ICoreWebView2Controller* created,
                                     const std::shared_ptr<WebViewState>& self) {
    // The state takes a reference of its own before anything can fail, so the ReleaseRuntime in
    // Fail closes this controller too.
    controller = ComRef<ICoreWebView2Controller>::Share(created);
    HRESULT result = controller->get_CoreWebView2(webView.Out());
    if (FAILED(result) || !webView) {
        Fail(FAILED(result) ? result : E_NOINTERFACE, "the web view has no page");
        return;
    }
    Configure();
    // Before the first navigation, which a pending call may start.
    AddEventHandlers(self);
    // The phase turns kCreated only after the handlers are attached, so replayed calls and
    // handlers.created find a usable view.
    phase = Phase::kCreated;
    // The queue is emptied before replay; while it runs the phase is kCreated, so Run executes any
    // new call at once instead of queuing it.
    auto calls = std::move(pending);
    pending.clear();
    for (auto& call : calls) {
        // A replayed call may close or fail the view; the remaining calls are then dropped, and
        // created is not called.
        if (phase != Phase::kCreated) {
            return;
        }
        call(*this);
    }
    // The created handler runs last: SetBounds then Navigate, queued during creation, run in that
    // order before it.
    if (phase == Phase::kCreated && handlers.created) {
        handlers.created();
    }
}

}  // namespace

struct WebView::Impl {
    std::shared_ptr<WebViewState> state;
};

// Returns a view in kCreating once the runtime has accepted the request. Calls made before
// handlers.created are queued, and later failures arrive through handlers.failed. Null is returned
// only for a failure known at once, with whyNot set.
std::unique_ptr<WebView> WebView::Create(HWND parent, const Options& options, Handlers handlers,
                                         std::string* whyNot) {
    // whyNot is optional; a local string takes the messages when it is null.
    std::string ignored;
    if (whyNot == nullptr) {
        whyNot = &ignored;
    }
    auto state = std::make_shared<WebViewState>();
    state->parent = parent;
    state->options = options;
    state->handlers = std::move(handlers);
    // The runtime's objects live in a single-threaded apartment: the GUI thread's. It stays
    // for the thread's life, since the runtime may call back until then.
    thread_local bool apartment = false;
    // CoInitializeEx runs at most once per thread and is never undone. S_FALSE counts as success,
    // while a thread already in a multithreaded apartment fails here and Create returns null.
    if (!apartment) {
        HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(com)) {
            *whyNot = "the window's thread cannot host the web view (" + HresultText(com) + ")";
            return nullptr;
        }
        apartment = true;
    }

    std::weak_ptr<WebViewState> weak = state;
    auto environmentCreated =
        MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            std::function([weak](HRESULT result, ICoreWebView2Environment* environment) {
                auto state = weak.lock();
                // A completion that arrives after Close or a failure is ignored, and the
                // environment passed in is not kept.
                if (!state || state->phase != WebViewState::Phase::kCreating) {
                    return;
                }
                if (FAILED(result) || environment == nullptr) {
                    state->Fail(FAILED(result) ? result : E_POINTER,
                                "the WebView2 runtime did not start");
                    return;
                }
                // The environment is held as long as the view's runtime objects, because
                // ResourceRequested builds its responses from it.
                state->environment = ComRef<ICoreWebView2Environment>::Share(environment);
                auto controllerCreated =
                    MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                        std::function([weak](HRESULT result, ICoreWebView2Controller* controller) {
                            auto state = weak.lock();
                            if (!state || state->phase != WebViewState::Phase::kCreating) {
                                // Nobody wants this view any more.
                                if (controller != nullptr) {
                                    controller->Close();
                                }
                                return;
                            }
                            if (FAILED(result) || controller == nullptr) {
                                state->Fail(FAILED(result) ? result : E_POINTER,
                                            "the WebView2 runtime could not make the web view");
                                return;
                            }
                            // The state is passed as self so AddEventHandlers can take its weak
                            // pointer from the same owner.
                            state->ControllerCreated(controller, state);
                        }));
                HRESULT started = state->environment->CreateCoreWebView2Controller(
                    state->parent, controllerCreated.Get());
                // A request refused outright goes through Fail, just like a failure reported to
                // the completion handler.
                if (FAILED(started)) {
                    state->Fail(started, "the WebView2 runtime could not make the web view");
                }
            }));

    // An options object is made only when browser arguments are given; otherwise null options
    // reach the runtime. The new object's first reference is adopted through Out.
    ComRef<IUnknown> environmentOptions;
    if (!options.browserArguments.empty()) {
        *environmentOptions.Out() = static_cast<ICoreWebView2EnvironmentOptions*>(
            new EnvironmentOptions(Wide(options.browserArguments)));
    }
    // The local ComRefs are released when Create returns; if the runtime accepted the handler, it
    // holds its own reference.
    HRESULT started = StartEnvironment(options.userDataFolder, environmentOptions.Get(),
                                       environmentCreated.Get(), whyNot);
    if (FAILED(started)) {
        ostlib::Log(ostlib::LogLevel::kError, "web view: {}", *whyNot);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->state = std::move(state);
    return std::unique_ptr<WebView>(new WebView(std::move(impl)));
}

WebView::WebView(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

// Only the view's hold on the state ends here; a callback holding a locked pointer keeps the state
// alive until it returns.
WebView::~WebView() {
    Close();
}

// False both while creation is pending and after a failure or Close.
bool WebView::IsCreated() const {
    return impl->state->phase == WebViewState::Phase::kCreated;
}

// Like the methods below, Navigate goes through Run and captures its arguments by value, since the
// call may run only once creation completes; a refused navigation is only logged.
void WebView::Navigate(const std::string& url) {
    impl->state->Run([url](WebViewState& state) {
        HRESULT result = state.webView->Navigate(Wide(url).c_str());
        if (FAILED(result)) {
            ostlib::LogError(static_cast<int>(result), "web view: {}", "a navigation was refused");
        }
    });
}

void WebView::SetBounds(const RECT& bounds) {
    impl->state->Run([bounds](WebViewState& state) { state.controller->put_Bounds(bounds); });
}

void WebView::SetVisible(bool visible) {
    impl->state->Run([visible](WebViewState& state) {
        state.controller->put_IsVisible(visible ? TRUE : FALSE);
    });
}

void WebView::ExecuteScript(const std::string& script) {
    impl->state->Run([script](WebViewState& state) {
        // The completion handler ignores both the result and the script's value.
        auto done = MakeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
            std::function([](HRESULT, LPCWSTR) {}));
        state.webView->ExecuteScript(Wide(script).c_str(), done.Get());
    });
}

void WebView::Focus() {
    impl->state->Run([](WebViewState& state) {
        state.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    });
}

// Clears only the disk cache of the view's profile. A runtime lacking ICoreWebView2_13 or
// ICoreWebView2Profile2 gets a logged message and nothing more, and the completion only logs a
// failure.
void WebView::ClearCache() {
    impl->state->Run([](WebViewState& state) {
        // The profile and its ClearBrowsingData came with runtime 101 and 102.
        ComRef<ICoreWebView2Profile> profile;
        auto webView13 = state.webView.As<ICoreWebView2_13>();
        if (!webView13 || FAILED(webView13->get_Profile(profile.Out())) || !profile) {
            ostlib::Log(ostlib::LogLevel::kError, "web view: {}",
                        "this runtime cannot clear its cache");
            return;
        }
        auto profile2 = profile.As<ICoreWebView2Profile2>();
        if (!profile2) {
            ostlib::Log(ostlib::LogLevel::kError, "web view: {}",
                        "this runtime cannot clear its cache");
            return;
        }
        auto done = MakeCallback<ICoreWebView2ClearBrowsingDataCompletedHandler>(
            std::function([](HRESULT result) {
                if (FAILED(result)) {
                    ostlib::LogError(static_cast<int>(result), "web view: {}",
                                     "the cache was not cleared");
                }
            }));
        profile2->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, done.Get());
    });
}

// Works in any phase and only once. During creation it makes the completion handlers see a phase
// other than kCreating, so a controller that arrives later is closed. ReleaseRuntime drops the
// queued calls, and handlers.failed is not called.
void WebView::Close() {
    auto& state = *impl->state;
    if (state.phase == WebViewState::Phase::kClosed) {
        return;
    }
    state.phase = WebViewState::Phase::kClosed;
    state.ReleaseRuntime();
}

}  // namespace launcher::winui
