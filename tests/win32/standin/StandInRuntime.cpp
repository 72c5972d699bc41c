// A stand-in for the WebView2 runtime's client DLL, made from the program's own declarations
// (CoreWebView2.h): just enough of an environment, a controller and a web view for the web
// view's tests, with no browser behind them. Like the runtime, it answers from the message
// loop: creation and navigation run as messages posted to a window of its own. A navigation
// raises NavigationStarting, then, for an address under a resource filter, WebResourceRequested,
// and NavigationCompleted (success: the response's status was 200). The tests look inside and
// raise events through the StandIn* exports.
#include "CoreWebView2.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace launcher::winui::webview2;

namespace {

// Objects of the stand-in alive now; the tests expect none once a view is gone.
std::atomic<int> liveObjects{0};
// Controllers released without Close: the real runtime would keep their windows.
int unclosedControllers = 0;
// Counts every Controller ever constructed, including those made after a held creation is let go.
// Nothing resets it, so tests read it as a running total across views.
int controllersMade = 0;

// Owns one COM reference. The explicit constructor adopts a reference the caller already holds,
// such as the count of 1 a new Object starts with or a QueryInterface result. Share adds a
// reference for a borrowed pointer, and the destructor gives its reference back.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* owned) : object(owned) {}
    // Used for pointers the callee does not own, such as handlers passed into add_ methods. A null
    // pointer gives an empty Ref rather than failing.
    static Ref Share(T* object) {
        if (object != nullptr) {
            object->AddRef();
        }
        return Ref(object);
    }
    Ref(const Ref& other) : object(other.object) {
        if (object != nullptr) {
            object->AddRef();
        }
    }
    // Taking the parameter by value makes the copy's AddRef; the swap then hands the old pointer
    // to the temporary, which releases it. Self-assignment therefore leaves the count unchanged.
    Ref& operator=(Ref other) {
        std::swap(object, other.object);
        return *this;
    }
    ~Ref() {
        if (object != nullptr) {
            object->Release();
        }
    }
    // Get hands out no reference of its own. Methods that return it through an out-parameter
    // AddRef first, as get_Settings and get_Request do.
    T* Get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};

// IUnknown for an object whose interfaces are Top and the interfaces it derives from (Also).
template <typename Top, typename... Also>
class Object : public Top {
public:
    // Each construction counts in liveObjects and the protected destructor uncounts it, so the
    // total falls back only when every Release has run.
    Object() { ++liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // The fold expression accepts any iid in Also. Every accepted iid returns the same Top
        // pointer, which can serve as each of those interfaces because Top derives from them. For
        // example, a Settings asked for ICoreWebView2Settings2 hands back its
        // ICoreWebView2Settings3 pointer.
        if (iid == IID_IUnknown || iid == Top::kIid || ((iid == Also::kIid) || ...)) {
            *out = static_cast<Top*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // The count is read into a local before any delete, so the return value never touches freed
    // memory.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // Being protected, the destructor is only reached through Release. Being virtual, the
    // destructors of WebView and Controller run too, which clear the current-object pointers and
    // count unclosed controllers.
    virtual ~Object() { --liveObjects; }

private:
    // A new object starts at one reference, which Make passes to Ref's adopting constructor
    // without an extra AddRef.
    std::atomic<ULONG> references{1};
};

// The handlers of an event as it is raised: a handler may close the view, which lets go of
// them.
template <typename T>
std::vector<T> Copy(const std::vector<T>& handlers) {
    // Returning by value copies every Ref, and each copy AddRefs its handler. Iterating the copy
    // therefore stays valid even if a handler's call empties the original vector through
    // CloseView.
    return handlers;
}

template <typename T, typename... Args>
Ref<T> Make(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

// Allocates size()+1 wide characters so the terminator is copied too; for "abc" that is 8 bytes.
// The caller owns the block and frees it with CoTaskMemFree, as TakeString does.
LPWSTR CoTaskCopy(const std::wstring& text) {
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// Copies at most capacity-1 characters and always terminates the buffer, but returns the full
// length so a caller can detect truncation. For example, "hello" with capacity 3 writes "he" and
// returns 5. A null buffer or capacity 0 only reports the length.
int CopyOut(const std::wstring& text, wchar_t* out, int capacity) {
    if (out != nullptr && capacity > 0) {
        size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
        std::wmemcpy(out, text.data(), count);
        out[count] = L'\0';
    }
    return static_cast<int>(text.size());
}

// The runtime's "message loop" side: tasks run from a message-only window of the thread that
// made the environment.
std::vector<std::function<void()>> tasks;
// Created on the first Post, on the thread that calls it. Tasks therefore run only when that
// thread pumps messages.
HWND taskWindow = nullptr;
// A private message in the WM_APP range tells the window to drain the queue.
constexpr UINT kRunTasks = WM_APP + 1;

LRESULT CALLBACK TaskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunTasks) {
        // The whole queue is moved out before running it, so tasks that Post more work add to a
        // fresh queue and run on a later message instead of extending this loop. The clear puts
        // the moved-from vector into a known empty state.
        auto due = std::move(tasks);
        tasks.clear();
        for (auto& task : due) {
            task();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Posts one message per task, but the first message to arrive runs every queued task; later
// messages may find the queue empty and do nothing. Tasks run in the order they were posted.
void Post(std::function<void()> task) {
    if (taskWindow == nullptr) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = TaskWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
        windowClass.lpszClassName = L"StandInWebViewTasks";
        ::RegisterClassW(&windowClass);
        // HWND_MESSAGE makes the window message-only: it is never shown and receives no
        // broadcasts.
        taskWindow = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                       HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    }
    tasks.push_back(std::move(task));
    ::PostMessageW(taskWindow, kRunTasks, 0, 0);
}

// What the environment was made with.
std::wstring userDataFolder;
// These record what CreateWebViewEnvironmentWithOptionsInternal received. Each call resets them,
// and they stay readable through the StandIn* exports even when the call is refused.
std::wstring browserArguments;
std::wstring targetVersion;
// Read once per CreateCoreWebView2Controller call and captured into its task, so changing it later
// does not affect a creation that is already pending.
HRESULT controllerResult = S_OK;
// While held, controllers asked for wait here instead of being made.
bool holdControllers = false;
// Pending creation tasks in request order. StandInHoldControllers posts them all, in that order,
// when the hold is released.
std::vector<std::function<void()>> heldControllers;

// Records each setting the host puts, by name, for StandInSetting to read back. Only the put
// methods are implemented here.
class Settings final
    : public Object<ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
public:
    // A name that is absent means the host never put that setting; StandInSetting reports it as
    // -1.
    std::map<std::wstring, BOOL> values;

    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override {
        return Set(L"AreDefaultScriptDialogsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
        return Set(L"IsStatusBarEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
        return Set(L"AreDevToolsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
        return Set(L"AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
        return Set(L"IsZoomControlEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
        return Set(L"AreBrowserAcceleratorKeysEnabled", value);
    }

private:
    HRESULT Set(const wchar_t* name, BOOL value) {
        // A later put of the same setting overwrites the earlier value.
        values[name] = value;
        return S_OK;
    }
};

// The OR of every kind any profile was asked to clear. Nothing resets it, so it accumulates for as
// long as the module stays loaded.
int clearedKinds = 0;

class Profile final : public Object<ICoreWebView2Profile2, ICoreWebView2Profile> {
public:
    HRESULT STDMETHODCALLTYPE
    ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS kinds,
                      ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
        // The kinds are recorded synchronously, but the handler is called from a posted task, so
        // the host sees completion only after control returns to the message loop. A null handler
        // is accepted; the task then does nothing.
        clearedKinds |= kinds;
        auto done = Ref<ICoreWebView2ClearBrowsingDataCompletedHandler>::Share(handler);
        Post([done] {
            if (done) {
                done->Invoke(S_OK);
            }
        });
        return S_OK;
    }
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationStartingArgs(std::wstring uri) : uri(std::move(uri)) {}
    std::wstring uri;
    // RunNavigation reads this only after every starting handler has run, so any one handler can
    // cancel, and a later put overrides an earlier one.
    BOOL cancel = FALSE;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = CoTaskCopy(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
public:
    explicit NavigationCompletedArgs(BOOL success) : success(success) {}
    BOOL success;

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
        *value = success;
        return S_OK;
    }
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : uri(std::move(uri)) {}
    std::wstring uri;
    // StandInOpenWindow reports this after all handlers have run.
    BOOL handled = FALSE;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = CoTaskCopy(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
};

class KeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    KeyArgs(UINT key, bool repeat) : key(key), repeat(repeat) {}
    UINT key;
    bool repeat;
    BOOL handled = FALSE;

    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override {
        *value = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override {
        *value = key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override {
        *value = repeat ? (1 << 30) | 1 : 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
};

class WebMessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring text, bool isString) : text(std::move(text)), isString(isString) {}

    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        // A message posted as an object has no string form: the out-parameter is set to null and
        // E_INVALIDARG is returned.
        if (!isString) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        *value = CoTaskCopy(text);
        return S_OK;
    }

private:
    std::wstring text;
    bool isString;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : uri(std::move(uri)) {}
    std::wstring uri;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = CoTaskCopy(uri);
        return S_OK;
    }
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Ref<IStream> content;
    // Kept exactly as passed to CreateWebResourceResponse; RunNavigation treats only 200 as
    // success.
    int status = 0;
    std::wstring reason;
    std::wstring headers;

    // The body, read as the runtime reads it: from the stream's position to its end.
    std::vector<unsigned char> Body() const {
        std::vector<unsigned char> body;
        if (!content) {
            return body;
        }
        unsigned char buffer[4096];
        ULONG read = 0;
        // Reading advances the shared stream's position, so a second Body call, or any other
        // reader afterwards, sees only what remains, which is empty once the end is reached. The
        // loop also stops on the first failed read.
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
            body.insert(body.end(), buffer, buffer + read);
        }
        return body;
    }
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceRequestedArgs(std::wstring uri) : request(Make<Request>(std::move(uri))) {}
    Ref<Request> request;
    // Stays empty until a handler puts a response; if several handlers put one, the last put wins.
    Ref<ICoreWebView2WebResourceResponse> response;

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override {
        // The caller of get_Request receives its own reference, so the count is raised before the
        // pointer is handed out.
        request->AddRef();
        *value = request.Get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // Share keeps the host's response alive after the host releases its pointer; assigning it
        // releases any response put earlier.
        response = Ref<ICoreWebView2WebResourceResponse>::Share(value);
        return S_OK;
    }
};

// WebView2's address filters: "*" stands for any run of characters.
bool Matches(const wchar_t* pattern, const wchar_t* text) {
    // Matching is case-sensitive and character by character. An exhausted pattern matches only an
    // exhausted text.
    if (*pattern == L'\0') {
        return *text == L'\0';
    }
    if (*pattern == L'*') {
        return Matches(pattern + 1, text) || (*text != L'\0' && Matches(pattern, text + 1));
    }
    // If the text has ended, its terminator differs from any literal pattern character, so the
    // match fails.
    return *pattern == *text && Matches(pattern + 1, text + 1);
}

class WebView;
// The most recently constructed view; the view-based StandIn* exports act only on it. A view
// clears it on destruction only if it is still the current one, so an older view dying does not
// hide a newer one.
WebView* currentWebView = nullptr;

class WebView final
    : public Object<ICoreWebView2_13, ICoreWebView2_12, ICoreWebView2_11, ICoreWebView2_10,
                    ICoreWebView2_9, ICoreWebView2_8, ICoreWebView2_7, ICoreWebView2_6,
                    ICoreWebView2_5, ICoreWebView2_4, ICoreWebView2_3, ICoreWebView2_2,
                    ICoreWebView2> {
public:
    // The same Settings and Profile objects are returned by every get, so puts made through one
    // pointer are visible through any other.
    Ref<Settings> settings = Make<Settings>();
    Ref<Profile> profile = Make<Profile>();
    // source changes only when a navigation runs and is not cancelled, whereas lastNavigation and
    // navigations change synchronously in Navigate.
    std::wstring source;
    std::wstring lastNavigation;
    int navigations = 0;
    // Filters are appended and never removed; an address passes if any one of them matches.
    std::vector<std::wstring> filters;
    std::vector<std::wstring> scripts;
    std::vector<Ref<ICoreWebView2NavigationStartingEventHandler>> startingHandlers;
    std::vector<Ref<ICoreWebView2NavigationCompletedEventHandler>> completedHandlers;
    std::vector<Ref<ICoreWebView2NewWindowRequestedEventHandler>> newWindowHandlers;
    std::vector<Ref<ICoreWebView2WebMessageReceivedEventHandler>> messageHandlers;
    std::vector<Ref<ICoreWebView2WebResourceRequestedEventHandler>> resourceHandlers;
    bool closed = false;

    // Constructing a view makes it current, so a second controller's view replaces the first as
    // the target of the exports.
    WebView() { currentWebView = this; }
    ~WebView() override {
        if (currentWebView == this) {
            currentWebView = nullptr;
        }
    }

    // The controller closed: the runtime lets go of the host's handlers.
    void CloseView() {
        // Releasing the handler references at close, rather than at destruction, frees whatever
        // the handlers hold even while something still holds the view. Events raised afterwards
        // reach no handler, because every copy taken is empty.
        closed = true;
        startingHandlers.clear();
        completedHandlers.clear();
        newWindowHandlers.clear();
        messageHandlers.clear();
        resourceHandlers.clear();
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        settings->AddRef();
        *value = settings.Get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        *value = CoTaskCopy(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Once closed, Navigate records nothing and returns E_ABORT.
        if (closed) {
            return E_ABORT;
        }
        lastNavigation = uri;
        ++navigations;
        // The task holds its own reference, so the view survives until the navigation runs even if
        // the host releases it first. The navigation events are always raised later, from the
        // message loop, never inside Navigate.
        auto self = Ref<WebView>::Share(this);
        std::wstring target = uri;
        Post([self, target] { self->RunNavigation(target); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                           EventRegistrationToken* token) override {
        return Add(startingHandlers, handler, token);
    }
    HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                            EventRegistrationToken* token) override {
        return Add(completedHandlers, handler, token);
    }
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        // The script is only recorded, never run. The handler receives S_OK and the JSON text
        // "null" from a posted task.
        scripts.emplace_back(script);
        auto done = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::Share(handler);
        Post([done] {
            if (done) {
                done->Invoke(S_OK, L"null");
            }
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override {
        return Add(messageHandlers, handler, token);
    }
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
        return Add(newWindowHandlers, handler, token);
    }
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) override {
        return Add(resourceHandlers, handler, token);
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // Only the ALL context is accepted; any other returns E_INVALIDARG and stores no filter.
        if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL) {
            return E_INVALIDARG;
        }
        filters.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) override {
        profile->AddRef();
        *value = profile.Get();
        return S_OK;
    }

    bool Filtered(const std::wstring& uri) const {
        return std::any_of(filters.begin(), filters.end(), [&](const std::wstring& filter) {
            return Matches(filter.c_str(), uri.c_str());
        });
    }

    // Raises WebResourceRequested for uri: the response the host put, if any.
    Ref<Response> RequestResource(const std::wstring& uri) {
        // The handlers run synchronously, in registration order, on a copy of the list. The
        // response a handler put is read back as a Response, the class CreateWebResourceResponse
        // returns. The returned Ref shares it, so it outlives args.
        auto args = Make<ResourceRequestedArgs>(uri);
        for (auto& handler : Copy(resourceHandlers)) {
            handler->Invoke(this, args.Get());
        }
        auto* response = static_cast<Response*>(args->response.Get());
        return Ref<Response>::Share(response);
    }

    void RunNavigation(const std::wstring& uri) {
        // A Close between Navigate and this task raises no events at all.
        if (closed) {
            return;
        }
        auto starting = Make<NavigationStartingArgs>(uri);
        for (auto& handler : Copy(startingHandlers)) {
            handler->Invoke(this, starting.Get());
        }
        BOOL success = FALSE;
        if (!starting->cancel) {
            source = uri;
            if (Filtered(uri)) {
                auto response = RequestResource(uri);
                success = response && response->status == 200;
            }
        }
        auto completed = Make<NavigationCompletedArgs>(success);
        for (auto& handler : Copy(completedHandlers)) {
            handler->Invoke(this, completed.Get());
        }
    }

private:
    template <typename Handler>
    HRESULT Add(std::vector<Ref<Handler>>& handlers, Handler* handler,
                EventRegistrationToken* token) {
        // A null handler or token adds nothing and returns E_POINTER.
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        handlers.push_back(Ref<Handler>::Share(handler));
        // The token is the list size after the push, so the first handler gets 1 and the second 2.
        token->value = static_cast<__int64>(handlers.size());
        return S_OK;
    }
};

class Controller;
// Follows the same current-object rule as currentWebView, for the controller-based exports.
Controller* currentController = nullptr;

class Controller final : public Object<ICoreWebView2Controller2, ICoreWebView2Controller> {
public:
    // Each controller makes its own WebView, which becomes currentWebView as it is constructed.
    Ref<WebView> webView = Make<WebView>();
    RECT bounds{};
    BOOL visible = TRUE;
    int focusCount = 0;
    // Defaults to opaque white; StandInController packs this as 0xFFFFFFFF.
    COREWEBVIEW2_COLOR background{255, 255, 255, 255};
    bool closed = false;

    Controller() {
        currentController = this;
        ++controllersMade;
    }
    ~Controller() override {
        // A controller reaching zero references without Close having been called is counted for
        // StandInUnclosedControllers.
        if (!closed) {
            ++unclosedControllers;
        }
        if (currentController == this) {
            currentController = nullptr;
        }
    }

    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        // Only programmatic focus moves are counted; other reasons succeed without changing
        // focusCount.
        if (reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC) {
            ++focusCount;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Close marks both the controller and its view closed and releases the view's handlers.
        // The key handlers stay registered, and the WebView object lives on while anything still
        // references it.
        closed = true;
        webView->CloseView();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** value) override {
        // Once closed, the view is no longer handed out and E_ABORT is returned.
        if (closed) {
            return E_ABORT;
        }
        webView->AddRef();
        *value = webView.Get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
        background = color;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                              EventRegistrationToken* token) override {
        // Registration works as in WebView::Add: null arguments give E_POINTER, and the token is
        // the handler count after the push.
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        keyHandlers.push_back(Ref<ICoreWebView2AcceleratorKeyPressedEventHandler>::Share(handler));
        token->value = static_cast<__int64>(keyHandlers.size());
        return S_OK;
    }

    std::vector<Ref<ICoreWebView2AcceleratorKeyPressedEventHandler>> keyHandlers;
};

class Environment final : public Object<ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // Arguments are checked synchronously, so a bad parent window or null handler fails at
        // once and no handler is ever called.
        if (!::IsWindow(parent) || handler == nullptr) {
            return E_INVALIDARG;
        }
        auto done = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::Share(handler);
        HRESULT result = controllerResult;
        // On failure the handler receives the captured error and a null controller, and no
        // Controller is constructed. On success the local Ref is released after Invoke, so the
        // controller survives only if the handler took a reference. For example, after
        // StandInSetControllerResult(E_FAIL) the handler gets E_FAIL and controllersMade stays the
        // same.
        auto make = [done, result] {
            if (FAILED(result)) {
                done->Invoke(result, nullptr);
                return;
            }
            auto controller = Make<Controller>();
            done->Invoke(S_OK, controller.Get());
        };
        // While creation is held, the task waits in heldControllers instead of being posted.
        if (holdControllers) {
            heldControllers.push_back(make);
        } else {
            Post(make);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        auto made = Make<Response>();
        // The response shares the caller's stream rather than copying it; null reason and headers
        // are stored as empty strings.
        made->content = Ref<IStream>::Share(content);
        made->status = status;
        made->reason = reason != nullptr ? reason : L"";
        made->headers = headers != nullptr ? headers : L"";
        // The extra reference goes to the caller through the out-parameter; the local Ref releases
        // its own reference on return.
        made->AddRef();
        *response = made.Get();
        return S_OK;
    }
};

std::wstring TakeString(LPWSTR text) {
    // Takes ownership of a CoTaskMem string: copies it, then frees it. Null gives an empty string.
    std::wstring copy = text != nullptr ? text : L"";
    ::CoTaskMemFree(text);
    return copy;
}

}  // namespace

extern "C" {

// The runtime's entry point, in the shape the program calls it.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtimeType, PCWSTR dataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Only the installed-runtime type is accepted; any other type, or a null handler, returns
    // E_INVALIDARG before anything is recorded.
    if (handler == nullptr || runtimeType != kInstalledRuntime) {
        return E_INVALIDARG;
    }
    // A null data folder is recorded as an empty string.
    userDataFolder = dataFolder != nullptr ? dataFolder : L"";
    browserArguments.clear();
    targetVersion.clear();
    if (options != nullptr) {
        ICoreWebView2EnvironmentOptions* queried = nullptr;
        // Options that do not provide ICoreWebView2EnvironmentOptions are refused with
        // E_NOINTERFACE after userDataFolder has already been recorded.
        if (FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions::kIid,
                                           reinterpret_cast<void**>(&queried)))) {
            return E_NOINTERFACE;
        }
        // Adopts the reference QueryInterface returned, so it is released when the call returns.
        Ref<ICoreWebView2EnvironmentOptions> typed(queried);
        LPWSTR text = nullptr;
        // The getters' results are not checked; each string they return is taken and freed by
        // TakeString.
        typed->get_AdditionalBrowserArguments(&text);
        browserArguments = TakeString(text);
        typed->get_TargetCompatibleBrowserVersion(&text);
        targetVersion = TakeString(text);
        // As the runtime does: options without a target version are refused.
        if (targetVersion.empty()) {
            return E_INVALIDARG;
        }
    }
    auto done = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::Share(handler);
    Post([done] {
        // The environment is made only when the message loop runs this task. It survives Invoke
        // only if the handler keeps a reference.
        auto environment = Make<Environment>();
        done->Invoke(S_OK, environment.Get());
    });
    return S_OK;
}

__declspec(dllexport) int StandInLiveObjects() {
    return liveObjects;
}

__declspec(dllexport) int StandInUnclosedControllers() {
    return unclosedControllers;
}

__declspec(dllexport) int StandInControllersMade() {
    return controllersMade;
}

// Holds back the controllers asked for from now on; letting go makes those held.
__declspec(dllexport) int StandInHoldControllers(BOOL hold) {
    // Releasing the hold posts every waiting creation in request order and empties the list, so
    // the return is 0. While holding, the return is the number waiting; for example, after two
    // creations under a hold, StandInHoldControllers(TRUE) returns 2.
    holdControllers = hold != FALSE;
    if (!holdControllers) {
        for (auto& make : heldControllers) {
            Post(make);
        }
        heldControllers.clear();
    }
    return static_cast<int>(heldControllers.size());
}

// The result the next controller creation reports (S_OK: a controller).
__declspec(dllexport) void StandInSetControllerResult(HRESULT result) {
    // Affects creations requested after this call; a creation already held or posted keeps the
    // result it captured.
    controllerResult = result;
}

__declspec(dllexport) int StandInUserDataFolder(wchar_t* out, int capacity) {
    // Follows CopyOut: returns the full length, and a null buffer only asks for it.
    return CopyOut(userDataFolder, out, capacity);
}

__declspec(dllexport) int StandInBrowserArguments(wchar_t* out, int capacity) {
    return CopyOut(browserArguments, out, capacity);
}

__declspec(dllexport) int StandInTargetVersion(wchar_t* out, int capacity) {
    return CopyOut(targetVersion, out, capacity);
}

// The controller's state: false without a controller.
__declspec(dllexport) BOOL StandInController(RECT* bounds, BOOL* visible, int* focusCount,
                                             DWORD* backgroundArgb, BOOL* closed) {
    // With no current controller nothing is written to the out-parameters.
    if (currentController == nullptr) {
        return FALSE;
    }
    const Controller& controller = *currentController;
    *bounds = controller.bounds;
    *visible = controller.visible;
    *focusCount = controller.focusCount;
    *backgroundArgb = static_cast<DWORD>(controller.background.A) << 24 |
                      static_cast<DWORD>(controller.background.R) << 16 |
                      static_cast<DWORD>(controller.background.G) << 8 | controller.background.B;
    *closed = controller.closed ? TRUE : FALSE;
    return TRUE;
}

// A setting as the host put it: 1 or 0, -1 when it never did (or there is no view).
__declspec(dllexport) int StandInSetting(const wchar_t* name) {
    // Looks the setting up in the current view's record; any non-FALSE BOOL value reads as 1.
    if (currentWebView == nullptr) {
        return -1;
    }
    const auto& values = currentWebView->settings->values;
    auto found = values.find(name);
    return found == values.end() ? -1 : (found->second != FALSE ? 1 : 0);
}

// The address of the last Navigate call; -1 without a view.
__declspec(dllexport) int StandInLastNavigation(wchar_t* out, int capacity) {
    // The length CopyOut returns is that of the full address, even when the buffer truncates it.
    return currentWebView == nullptr ? -1 : CopyOut(currentWebView->lastNavigation, out, capacity);
}

// The number of Navigate calls; -1 without a view.
__declspec(dllexport) int StandInNavigations() {
    // Counts every Navigate call made while the view was open, including navigations later
    // cancelled.
    return currentWebView == nullptr ? -1 : currentWebView->navigations;
}

__declspec(dllexport) int StandInScriptCount() {
    return currentWebView == nullptr ? -1 : static_cast<int>(currentWebView->scripts.size());
}

__declspec(dllexport) int StandInScript(int index, wchar_t* out, int capacity) {
    // An index outside 0..count-1 gives -1 and copies nothing.
    if (currentWebView == nullptr || index < 0 ||
        index >= static_cast<int>(currentWebView->scripts.size())) {
        return -1;
    }
    return CopyOut(currentWebView->scripts[static_cast<size_t>(index)], out, capacity);
}

__declspec(dllexport) int StandInClearedKinds() {
    return clearedKinds;
}

// The page asks for uri now: -1 when no filter matches it (the network would answer) or no
// response was put; else the response's status, headers and body (the body's full length is
// returned; as much as fits is copied).
__declspec(dllexport) int StandInRequest(const wchar_t* uri, int* status, wchar_t* headers,
                                         int headersCapacity, unsigned char* body,
                                         int bodyCapacity) {
    // Only addresses under a filter raise WebResourceRequested; others return -1 without calling
    // any handler.
    if (currentWebView == nullptr || !currentWebView->Filtered(uri)) {
        return -1;
    }
    // Holds a reference so the view survives handlers that might release it while the event is
    // raised.
    auto view = Ref<WebView>::Share(currentWebView);
    auto response = view->RequestResource(uri);
    if (!response) {
        return -1;
    }
    *status = response->status;
    CopyOut(response->headers, headers, headersCapacity);
    std::vector<unsigned char> bytes = response->Body();
    std::memcpy(body, bytes.data(), std::min(bytes.size(), static_cast<size_t>(bodyCapacity)));
    return static_cast<int>(bytes.size());
}

// The page posts a message: a string, or (text null) an object.
__declspec(dllexport) HRESULT StandInPostMessage(const wchar_t* text) {
    // A null text is sent as an object message with text "{}", whose TryGetWebMessageAsString
    // fails. The handlers run synchronously, before this returns.
    if (currentWebView == nullptr) {
        return E_FAIL;
    }
    auto args = Make<WebMessageArgs>(text != nullptr ? text : L"{}", text != nullptr);
    auto view = Ref<WebView>::Share(currentWebView);
    for (auto& handler : Copy(view->messageHandlers)) {
        handler->Invoke(view.Get(), args.Get());
    }
    return S_OK;
}

// The page asks for a new window showing uri: whether the host handled it; -1 without a view.
__declspec(dllexport) int StandInOpenWindow(const wchar_t* uri) {
    // Handlers run synchronously on a copy of the list; the result reflects the last put of
    // Handled across them.
    if (currentWebView == nullptr) {
        return -1;
    }
    auto args = Make<NewWindowArgs>(uri);
    auto view = Ref<WebView>::Share(currentWebView);
    for (auto& handler : Copy(view->newWindowHandlers)) {
        handler->Invoke(view.Get(), args.Get());
    }
    return args->handled != FALSE ? 1 : 0;
}

// A key goes down while the page has the keyboard: whether the host took it; -1 without a
// controller.
__declspec(dllexport) int StandInPressKey(UINT key, BOOL repeat) {
    // The repeat flag becomes bit 30 of the reported lParam; the result is 1 only if a handler set
    // Handled to a non-FALSE value.
    if (currentController == nullptr) {
        return -1;
    }
    auto args = Make<KeyArgs>(key, repeat != FALSE);
    auto controller = Ref<Controller>::Share(currentController);
    for (auto& handler : Copy(controller->keyHandlers)) {
        handler->Invoke(controller.Get(), args.Get());
    }
    return args->handled != FALSE ? 1 : 0;
}

}  // extern "C"

// The export has the type the program calls it through.
static_assert(std::is_same_v<decltype(&CreateWebViewEnvironmentWithOptionsInternal),
                             CreateWebViewEnvironmentWithOptionsInternalFunction>);
