/*
 * Declares the WebView2 COM interfaces as abstract structs derived from IUnknown. They cover
 * creating the environment and controller, settings, navigation, messages from the page,
 * intercepted resource requests, accelerator keys, running scripts and clearing the disk cache. A
 * call reaches the right runtime method only because each struct's virtual functions are in vtable
 * order, and each kIid is the value QueryInterface compares against. The program implements the
 * handler interfaces and passes them in; the runtime calls their Invoke when an asynchronous step
 * or an event completes.
 */
#pragma once

#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>

// The WebView2 COM interfaces this program calls or implements, declared here because no
// WebView2 SDK is used to build it. The vtable order, the IIDs and the types follow the SDK's
// WebView2.idl of Microsoft.Web.WebView2 1.0.1462.37, checked member by member; everything
// declared here exists in that SDK and so in runtime 109 (the last for Windows 7 and 8.1,
// which serves SDK 1.0.1518). Microsoft's reference pages list members alphabetically: they
// are no guide to the order.
//
// A method this program never calls keeps its slot with its IDL signature and a body that
// answers E_NOTIMPL, so that an implementation (the tests' stand-in runtime) writes only the
// methods that are called; those stay pure. Interfaces are declared up to their last member
// that is used or that a later interface in the chain needs.
//
// The runtime is reached without the SDK's loader library when it is absent (WebView.cpp):
// the runtime's EmbeddedBrowserWebView.dll exports CreateWebViewEnvironmentWithOptionsInternal,
// which Microsoft does not document. Its shape, as open loaders call it and as Microsoft's
// WebView2Loader.dll does: HRESULT __stdcall (bool, int runtimeType, PCWSTR userDataFolder,
// IUnknown* environmentOptions, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*),
// with true first and runtimeType 0 for the installed (Evergreen) runtime.
namespace launcher::winui::webview2 {

// The arguments after name are bare parameter types, because the body never uses them. Being
// virtual, each expansion takes exactly one vtable slot, in the order written, so moving or
// deleting one such line would send every later call in that interface to the wrong runtime
// method. STDMETHODCALLTYPE gives the COM calling convention the runtime uses.
#define LAUNCHER_WEBVIEW2_UNUSED(name, ...)               \
    virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) { \
        return E_NOTIMPL;                                 \
    }

// Each enum lists only the values the program passes or compares. The int base keeps every enum 32
// bits wide, so a value the runtime sends that is not listed here still fits.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// Value 0 is the reason passed to the controller's MoveFocus.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
};

// A bit set whose values combine with bitwise or. Only the disk-cache bit, 1 << 8 = 256, is named;
// it is the one passed to the profile's ClearBrowsingData.
enum COREWEBVIEW2_BROWSING_DATA_KINDS : int {
    COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE = 1 << 8,
};

// Numbered 0 to 3 as the runtime numbers them. The two system kinds stand for WM_SYSKEYDOWN and
// WM_SYSKEYUP, the other two for WM_KEYDOWN and WM_KEYUP.
enum COREWEBVIEW2_KEY_EVENT_KIND : int {
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Only 0 and 14 are named; any other status the runtime uses still fits in the int base.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
};

// Types of members that are not called; only their size matters (an enum is 32 bits).
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {};
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND : int {};
enum COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT : int {};
enum COREWEBVIEW2_PREFERRED_COLOR_SCHEME : int {};

// Declared but never defined: only a pointer to it appears, in a slot that is not called, and a
// pointer to an incomplete type is enough for that signature.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS;

// put_DefaultBackgroundColor takes this by value, so the four bytes must be in the runtime's
// order: alpha, then red, green and blue. A is the alpha, where 255 is opaque.
struct COREWEBVIEW2_COLOR {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// Interfaces that appear only in members that are not called.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2BasicAuthenticationRequestedEventHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ClientCertificateRequestedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2CookieManager;
struct ICoreWebView2Deferral;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2DownloadStartingEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler;
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler;
struct ICoreWebView2IsMutedChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2PrintToPdfCompletedHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2StatusBarTextChangedEventHandler;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2WebResourceResponseReceivedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ZoomFactorChangedEventHandler;

// These five are declared ahead because members of the interfaces below name them before their
// full definitions.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    // kIid gives each interface its IID as a compile-time constant, so no GUID needs to be defined
    // or linked elsewhere. QueryInterface matches IIDs by value, so one wrong byte makes the query
    // fail with E_NOINTERFACE.
    static constexpr IID kIid = {
        0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
    // The runtime passes these arguments to the accelerator-key handler. Like any COM input, they
    // are valid only during that Invoke unless the handler AddRefs them.
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
    // The lParam of the window message the key came as (bit 30: the key was down before).
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
    // The two slots here keep put_Handled at the sixth method after IUnknown's three:
    // get_KeyEventKind, get_VirtualKey, get_KeyEventLParam, these two, then put_Handled.
    // put_Handled(TRUE) keeps the browser from acting on the key itself.
    LAUNCHER_WEBVIEW2_UNUSED(get_PhysicalKeyStatus, COREWEBVIEW2_PHYSICAL_KEY_STATUS*)
    LAUNCHER_WEBVIEW2_UNUSED(get_Handled, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// The program implements this and registers it with add_AcceleratorKeyPressed. The sender is the
// controller, because this event belongs to the controller and not to ICoreWebView2.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    static constexpr IID kIid = {
        0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// Creating the environment completes here. A failing errorCode means there is no environment to
// use. On success the handler must AddRef createdEnvironment to keep it after Invoke returns.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr IID kIid = {
        0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* createdEnvironment) = 0;
};

// The step after the environment: CreateCoreWebView2Controller completes here with the controller
// for the parent window given. The same rules apply: check errorCode first, and AddRef to keep the
// controller.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr IID kIid = {
        0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* createdController) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr IID kIid = {
        0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
    // resultObjectAsJson is the script's last value as JSON text: 1+1 gives 2 and a string comes
    // back quoted. The runtime owns the text, and it is valid only during Invoke.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
    static constexpr IID kIid = {
        0xe9710a06, 0x1d1d, 0x49b2, {0x82, 0x34, 0x22, 0x6f, 0x35, 0x84, 0x6a, 0xe5}};
    // The runtime calls this once the profile's ClearBrowsingData has finished, with the result of
    // that call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};

// The program implements this and passes it to environment creation; the runtime reads the options
// through these getters, so all eight stay pure and in order. Following COM rules for output
// strings, each string a getter returns must be allocated with CoTaskMemAlloc, because the
// receiver frees it.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    static constexpr IID kIid = {
        0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    static constexpr IID kIid = {
        0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    // CreateCoreWebView2Controller returns as soon as creation has started; the controller arrives
    // later through the handler's Invoke, on the thread that owns parentWindow.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                              LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
    // CreateWebResourceResponse builds the reply that a resource-request event hands to
    // put_Response, with a status code and reason phrase such as 200 and OK, or 404 and Not Found.
    // The slots after it are declared so that the interface is complete up to its last member.
    LAUNCHER_WEBVIEW2_UNUSED(get_BrowserVersionString, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(add_NewBrowserVersionAvailable,
                             ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

// Hosts the browser in its parent window: visibility, bounds, focus, accelerator keys and closing.
// After Close, neither the controller nor the ICoreWebView2 from get_CoreWebView2 should be used.
struct ICoreWebView2Controller : IUnknown {
    static constexpr IID kIid = {
        0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    LAUNCHER_WEBVIEW2_UNUSED(get_IsVisible, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    // put_Bounds takes a RECT in the parent's client coordinates, so {0, 0, 800, 600} fills an 800
    // by 600 client area from its top-left corner.
    LAUNCHER_WEBVIEW2_UNUSED(get_Bounds, RECT*)
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_ZoomFactor, double*)
    LAUNCHER_WEBVIEW2_UNUSED(put_ZoomFactor, double)
    LAUNCHER_WEBVIEW2_UNUSED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_ZoomFactorChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(SetBoundsAndZoomFactor, RECT, double)
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_MoveFocusRequested, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_GotFocus, ICoreWebView2FocusChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_GotFocus, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_LostFocus, ICoreWebView2FocusChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_LostFocus, EventRegistrationToken)
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
    // The remaining unused slots keep Close at the 22nd method and get_CoreWebView2 at the 23rd,
    // after IUnknown's three.
    LAUNCHER_WEBVIEW2_UNUSED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_ParentWindow, HWND*)
    LAUNCHER_WEBVIEW2_UNUSED(put_ParentWindow, HWND)
    LAUNCHER_WEBVIEW2_UNUSED(NotifyParentWindowPositionChanged)
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // get_CoreWebView2 returns its pointer AddRef'd, as COM output pointers are, so the caller
    // releases it when done.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// Reached by QueryInterface on a controller with this kIid. Deriving from ICoreWebView2Controller
// places its two methods after all 23 of the base's, so a Controller2 pointer also works as a
// Controller one.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    static constexpr IID kIid = {
        0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
    LAUNCHER_WEBVIEW2_UNUSED(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};

// Obtained from ICoreWebView2's get_Settings. Only setters are called, each taking a BOOL. Every
// getter before its setter stays, so that each setter keeps its slot.
struct ICoreWebView2Settings : IUnknown {
    static constexpr IID kIid = {
        0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
    LAUNCHER_WEBVIEW2_UNUSED(get_IsScriptEnabled, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(put_IsScriptEnabled, BOOL)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsWebMessageEnabled, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(put_IsWebMessageEnabled, BOOL)
    LAUNCHER_WEBVIEW2_UNUSED(get_AreDefaultScriptDialogsEnabled, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_IsStatusBarEnabled, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_AreDevToolsEnabled, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_AreDefaultContextMenusEnabled, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_AreHostObjectsAllowed, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(put_AreHostObjectsAllowed, BOOL)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsZoomControlEnabled, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_IsBuiltInErrorPageEnabled, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(put_IsBuiltInErrorPageEnabled, BOOL)
};

// Settings2 is here only to link Settings and Settings3: its two user-agent slots come before
// put_AreBrowserAcceleratorKeysEnabled.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    static constexpr IID kIid = {
        0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
    LAUNCHER_WEBVIEW2_UNUSED(get_UserAgent, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(put_UserAgent, LPCWSTR)
};

// A query with this kIid fails on a runtime that lacks the interface, and then the setter below
// cannot be reached.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    static constexpr IID kIid = {
        0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
    LAUNCHER_WEBVIEW2_UNUSED(get_AreBrowserAcceleratorKeysEnabled, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
};

// The arguments of NavigationStarting. get_Uri hands back a string the caller frees with
// CoTaskMemFree. put_Cancel(TRUE) stops the navigation before it begins.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    static constexpr IID kIid = {
        0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_IsUserInitiated, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsRedirected, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
    LAUNCHER_WEBVIEW2_UNUSED(get_Cancel, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_NavigationId, UINT64*)
};

// The program implements this and registers it with add_NavigationStarting. The runtime calls it
// before every top-level navigation, including ones started by Navigate.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr IID kIid = {
        0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// get_IsSuccess is FALSE when a load fails or is cancelled. The status behind that is in the next
// slot, which is not called.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    static constexpr IID kIid = {
        0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_WebErrorStatus, COREWEBVIEW2_WEB_ERROR_STATUS*)
    LAUNCHER_WEBVIEW2_UNUSED(get_NavigationId, UINT64*)
};

// The program implements this and registers it with add_NavigationCompleted. It is called once per
// navigation, after it has finished or failed.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr IID kIid = {
        0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// get_Uri gives the address the page wanted to open; its string is freed with CoTaskMemFree.
// put_Handled(TRUE) stops the runtime from opening a window of its own for it.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr IID kIid = {
        0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // The setter comes before the getter here, as in the IDL.
    LAUNCHER_WEBVIEW2_UNUSED(put_NewWindow, ICoreWebView2*)
    LAUNCHER_WEBVIEW2_UNUSED(get_NewWindow, ICoreWebView2**)
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    // The unused slots after put_Handled complete the interface as declared and take no part in
    // calls.
    LAUNCHER_WEBVIEW2_UNUSED(get_Handled, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsUserInitiated, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(GetDeferral, ICoreWebView2Deferral**)
    LAUNCHER_WEBVIEW2_UNUSED(get_WindowFeatures, ICoreWebView2WindowFeatures**)
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr IID kIid = {
        0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The two unused slots keep TryGetWebMessageAsString at the third method after IUnknown's three.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    static constexpr IID kIid = {
        0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
    LAUNCHER_WEBVIEW2_UNUSED(get_Source, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(get_WebMessageAsJson, LPWSTR*)
    // Fails with E_INVALIDARG when the page posted something other than a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// Called when the page posts a message through window.chrome.webview.postMessage.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr IID kIid = {
        0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// The request seen by a resource-request event. Only get_Uri is called, and its string is freed
// with CoTaskMemFree.
struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr IID kIid = {
        0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(put_Uri, LPCWSTR)
    LAUNCHER_WEBVIEW2_UNUSED(get_Method, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(put_Method, LPCWSTR)
    LAUNCHER_WEBVIEW2_UNUSED(get_Content, IStream**)
    LAUNCHER_WEBVIEW2_UNUSED(put_Content, IStream*)
    LAUNCHER_WEBVIEW2_UNUSED(get_Headers, ICoreWebView2HttpRequestHeaders**)
};

// Only a pointer to this is passed on, from CreateWebResourceResponse to put_Response; none of its
// own methods are called.
struct ICoreWebView2WebResourceResponse : IUnknown {
    static constexpr IID kIid = {
        0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
    LAUNCHER_WEBVIEW2_UNUSED(get_Content, IStream**)
    LAUNCHER_WEBVIEW2_UNUSED(put_Content, IStream*)
    LAUNCHER_WEBVIEW2_UNUSED(get_Headers, ICoreWebView2HttpResponseHeaders**)
    LAUNCHER_WEBVIEW2_UNUSED(get_StatusCode, int*)
    LAUNCHER_WEBVIEW2_UNUSED(put_StatusCode, int)
    LAUNCHER_WEBVIEW2_UNUSED(get_ReasonPhrase, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(put_ReasonPhrase, LPCWSTR)
};

// get_Request gives the intercepted request. Setting a response with put_Response means the
// network is not fetched; with no response set, the request goes on as usual.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr IID kIid = {
        0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(get_Response, ICoreWebView2WebResourceResponse**)
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(GetDeferral, ICoreWebView2Deferral**)
    LAUNCHER_WEBVIEW2_UNUSED(get_ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT*)
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr IID kIid = {
        0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// The browser itself, obtained from the controller. Each add_ method holds a reference to the
// handler passed and writes a token into the second argument; the remove_ slots that would take
// that token are not called.
struct ICoreWebView2 : IUnknown {
    static constexpr IID kIid = {
        0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Navigate only starts a load. Its progress comes back through NavigationStarting and then
    // NavigationCompleted.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(NavigateToString, LPCWSTR)
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(remove_NavigationStarting, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_ContentLoading, ICoreWebView2ContentLoadingEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_ContentLoading, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_SourceChanged, ICoreWebView2SourceChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_SourceChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_HistoryChanged, EventRegistrationToken)
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(remove_NavigationCompleted, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_FrameNavigationStarting,
                             ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_FrameNavigationStarting, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_FrameNavigationCompleted,
                             ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_FrameNavigationCompleted, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_ScriptDialogOpening, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_PermissionRequested, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_ProcessFailed, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(AddScriptToExecuteOnDocumentCreated, LPCWSTR,
                             ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*)
    LAUNCHER_WEBVIEW2_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                             ICoreWebView2CapturePreviewCompletedHandler*)
    LAUNCHER_WEBVIEW2_UNUSED(Reload)
    LAUNCHER_WEBVIEW2_UNUSED(PostWebMessageAsJson, LPCWSTR)
    LAUNCHER_WEBVIEW2_UNUSED(PostWebMessageAsString, LPCWSTR)
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    // WebMessageReceived is registered here; the page's messages then arrive at the handler on the
    // windows' thread.
    LAUNCHER_WEBVIEW2_UNUSED(remove_WebMessageReceived, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    LAUNCHER_WEBVIEW2_UNUSED(get_BrowserProcessId, UINT32*)
    LAUNCHER_WEBVIEW2_UNUSED(get_CanGoBack, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(get_CanGoForward, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(GoBack)
    LAUNCHER_WEBVIEW2_UNUSED(GoForward)
    LAUNCHER_WEBVIEW2_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR,
                             ICoreWebView2DevToolsProtocolEventReceiver**)
    LAUNCHER_WEBVIEW2_UNUSED(Stop)
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(remove_NewWindowRequested, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_DocumentTitleChanged,
                             ICoreWebView2DocumentTitleChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_DocumentTitleChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_DocumentTitle, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    LAUNCHER_WEBVIEW2_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
    LAUNCHER_WEBVIEW2_UNUSED(OpenDevToolsWindow)
    LAUNCHER_WEBVIEW2_UNUSED(add_ContainsFullScreenElementChanged,
                             ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_ContainsFullScreenElement, BOOL*)
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    // The resource-request event gets requests only after AddWebResourceRequestedFilter, the next
    // member, has added at least one filter.
    LAUNCHER_WEBVIEW2_UNUSED(remove_WebResourceRequested, EventRegistrationToken)
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(RemoveWebResourceRequestedFilter, LPCWSTR,
                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
    LAUNCHER_WEBVIEW2_UNUSED(add_WindowCloseRequested,
                             ICoreWebView2WindowCloseRequestedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_WindowCloseRequested, EventRegistrationToken)
};

// ICoreWebView2_2 to _12 stand between ICoreWebView2 and _13 (the profile); nothing of them
// is called.
struct ICoreWebView2_2 : ICoreWebView2 {
    // Each _N struct declares only its own new members after its base's, so the vtable of _13 is
    // the members of every level in order. Leaving out a level would move get_Profile into the
    // wrong slot.
    static constexpr IID kIid = {
        0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
    LAUNCHER_WEBVIEW2_UNUSED(add_WebResourceResponseReceived,
                             ICoreWebView2WebResourceResponseReceivedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_WebResourceResponseReceived, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
    LAUNCHER_WEBVIEW2_UNUSED(add_DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_DOMContentLoaded, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_CookieManager, ICoreWebView2CookieManager**)
    LAUNCHER_WEBVIEW2_UNUSED(get_Environment, ICoreWebView2Environment**)
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
    static constexpr IID kIid = {
        0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
    LAUNCHER_WEBVIEW2_UNUSED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
    LAUNCHER_WEBVIEW2_UNUSED(Resume)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsSuspended, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR,
                             COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
    LAUNCHER_WEBVIEW2_UNUSED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
    static constexpr IID kIid = {
        0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
    LAUNCHER_WEBVIEW2_UNUSED(add_FrameCreated, ICoreWebView2FrameCreatedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_FrameCreated, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_DownloadStarting, EventRegistrationToken)
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
    static constexpr IID kIid = {
        0xbedb11b8, 0xd63c, 0x11eb, {0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
    LAUNCHER_WEBVIEW2_UNUSED(add_ClientCertificateRequested,
                             ICoreWebView2ClientCertificateRequestedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_ClientCertificateRequested, EventRegistrationToken)
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
    static constexpr IID kIid = {
        0x499aadac, 0xd92c, 0x4589, {0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95}};
    LAUNCHER_WEBVIEW2_UNUSED(OpenTaskManagerWindow)
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
    static constexpr IID kIid = {
        0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};
    LAUNCHER_WEBVIEW2_UNUSED(PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*,
                             ICoreWebView2PrintToPdfCompletedHandler*)
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
    static constexpr IID kIid = {
        0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}};
    LAUNCHER_WEBVIEW2_UNUSED(add_IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_IsMutedChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsMuted, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(put_IsMuted, BOOL)
    LAUNCHER_WEBVIEW2_UNUSED(add_IsDocumentPlayingAudioChanged,
                             ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_IsDocumentPlayingAudioChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsDocumentPlayingAudio, BOOL*)
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
    static constexpr IID kIid = {
        0x4d7b2eab, 0x9fdc, 0x468d, {0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e, 0xd6, 0x51}};
    LAUNCHER_WEBVIEW2_UNUSED(add_IsDefaultDownloadDialogOpenChanged,
                             ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_IsDefaultDownloadDialogOpenChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsDefaultDownloadDialogOpen, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(OpenDefaultDownloadDialog)
    LAUNCHER_WEBVIEW2_UNUSED(CloseDefaultDownloadDialog)
    LAUNCHER_WEBVIEW2_UNUSED(get_DefaultDownloadDialogCornerAlignment,
                             COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
    LAUNCHER_WEBVIEW2_UNUSED(put_DefaultDownloadDialogCornerAlignment,
                             COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
    LAUNCHER_WEBVIEW2_UNUSED(get_DefaultDownloadDialogMargin, POINT*)
    LAUNCHER_WEBVIEW2_UNUSED(put_DefaultDownloadDialogMargin, POINT)
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
    static constexpr IID kIid = {
        0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
    LAUNCHER_WEBVIEW2_UNUSED(add_BasicAuthenticationRequested,
                             ICoreWebView2BasicAuthenticationRequestedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_BasicAuthenticationRequested, EventRegistrationToken)
};

struct ICoreWebView2_11 : ICoreWebView2_10 {
    static constexpr IID kIid = {
        0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
    LAUNCHER_WEBVIEW2_UNUSED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    LAUNCHER_WEBVIEW2_UNUSED(add_ContextMenuRequested,
                             ICoreWebView2ContextMenuRequestedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_ContextMenuRequested, EventRegistrationToken)
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
    static constexpr IID kIid = {
        0x35d69927, 0xbcfa, 0x4566, {0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15, 0x4c, 0xac}};
    LAUNCHER_WEBVIEW2_UNUSED(add_StatusBarTextChanged,
                             ICoreWebView2StatusBarTextChangedEventHandler*,
                             EventRegistrationToken*)
    LAUNCHER_WEBVIEW2_UNUSED(remove_StatusBarTextChanged, EventRegistrationToken)
    LAUNCHER_WEBVIEW2_UNUSED(get_StatusBarText, LPWSTR*)
};

// Declared ahead because ICoreWebView2_13's get_Profile names it before its definition below.
struct ICoreWebView2Profile;

// SDK 1.0.1210.
struct ICoreWebView2_13 : ICoreWebView2_12 {
    // A QueryInterface on ICoreWebView2 with this kIid returns the whole chain as one pointer, or
    // fails with E_NOINTERFACE on a runtime that does not have it.
    static constexpr IID kIid = {
        0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
    // The profile comes back AddRef'd, as COM output pointers do, and the caller releases it.
    virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) = 0;
};

// Declared only as the base of Profile2: its seven slots must stay so that ClearBrowsingData comes
// right after them.
struct ICoreWebView2Profile : IUnknown {
    static constexpr IID kIid = {
        0x79110ad3, 0xcd5d, 0x4373, {0x8b, 0xc3, 0xc6, 0x06, 0x58, 0xf1, 0x7a, 0x5f}};
    LAUNCHER_WEBVIEW2_UNUSED(get_ProfileName, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(get_IsInPrivateModeEnabled, BOOL*)
    LAUNCHER_WEBVIEW2_UNUSED(get_ProfilePath, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(get_DefaultDownloadFolderPath, LPWSTR*)
    LAUNCHER_WEBVIEW2_UNUSED(put_DefaultDownloadFolderPath, LPCWSTR)
    LAUNCHER_WEBVIEW2_UNUSED(get_PreferredColorScheme, COREWEBVIEW2_PREFERRED_COLOR_SCHEME*)
    LAUNCHER_WEBVIEW2_UNUSED(put_PreferredColorScheme, COREWEBVIEW2_PREFERRED_COLOR_SCHEME)
};

// SDK 1.0.1245.
struct ICoreWebView2Profile2 : ICoreWebView2Profile {
    // Reached by QueryInterface on the profile. If the query fails, the browsing data cannot be
    // cleared through this interface.
    static constexpr IID kIid = {
        0xfa740d4b, 0x5eae, 0x4344, {0xa8, 0xad, 0x74, 0xbe, 0x31, 0x92, 0x53, 0x97}};
    // dataKinds is a bit set. COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE (256) alone clears only
    // the disk cache, and the handler's Invoke reports the result once the work is done.
    virtual HRESULT STDMETHODCALLTYPE
    ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                      ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
    LAUNCHER_WEBVIEW2_UNUSED(ClearBrowsingDataInTimeRange, COREWEBVIEW2_BROWSING_DATA_KINDS, double,
                             double, ICoreWebView2ClearBrowsingDataCompletedHandler*)
    LAUNCHER_WEBVIEW2_UNUSED(ClearBrowsingDataAll, ICoreWebView2ClearBrowsingDataCompletedHandler*)
};

#undef LAUNCHER_WEBVIEW2_UNUSED

// The runtime's undocumented entry point (see above) and the loader library's documented one.
using CreateWebViewEnvironmentWithOptionsInternalFunction = HRESULT(STDMETHODCALLTYPE*)(
    bool, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using CreateCoreWebView2EnvironmentWithOptionsFunction = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// runtimeType for the installed (Evergreen) runtime.
constexpr int kInstalledRuntime = 0;

}  // namespace launcher::winui::webview2
