#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/MachineIdentity.h"

namespace launcher {

// What the script bridge does to the game window. The game window implements it; every
// operation but PostPageCall is called on the window's thread.
class GameWindowActions {
public:
    virtual ~GameWindowActions() = default;

    // Ends the window without any question.
    virtual void CloseGameWindow() = 0;
    // Starts a new process of the launcher, with no arguments.
    virtual void RelaunchLauncher() = 0;
    // From now on function keys and the close request go to the page.
    virtual void SetPageHandlesKeys() = 0;
    // Sets the link URL of the first game button of the type, if there is one.
    virtual void SetButtonLinkUrl(int buttonType, const std::string& url) = 0;
    // Shows the first game button of the type, if there is one.
    virtual void ShowButton(int buttonType) = 0;
    // Replaces the caption-band text and lays the window out again; the window caption stays.
    virtual void SetTitleText(const std::string& text) = 0;
    // True while the window is minimised by its minimise button.
    virtual bool IsMinimized() const = 0;
    // Flashes the taskbar button every second until the window is restored.
    virtual void StartTaskbarFlashing() = 0;
    virtual bool IsFullScreen() const = 0;
    virtual void EnterFullScreen() = 0;
    virtual void ExitFullScreen() = 0;
    // Hands a finished call text to the movie. It may be called from any thread; the window
    // makes the call on its own thread.
    virtual void PostPageCall(std::string call) = 0;
};

// Game button types the page commands address.
inline constexpr int kPageLinkButtonType = 12;
inline constexpr int kHiddenLinkButtonType = 13;

struct ScriptBridgeSettings {
    // "from" of the configuration: the third part of the machine identity.
    std::string from;
    // The external IP echo page; none: the external address is always kFallbackExternalIp.
    std::string echoPageUrl;
    long echoTimeLimitMs = kExternalIpTimeLimitMs;
};

// The page commands of the game movie's "JsCallClient" calls, acted out on the game window.
//
//   ScriptBridge bridge(window, {config.from, echoPageUrl});
//   bridge.OnPageCall(requestText);  // the movie player's call event, on the window's thread
//
// Command 7 answers with the machine identity as page event 5 once the echo page has
// answered or failed; the window is never blocked meanwhile, and once the bridge is
// destroyed, no answer reaches the window any more.
class ScriptBridge {
public:
    ScriptBridge(GameWindowActions& window, ScriptBridgeSettings settings);
    // Waits only for an answer being handed to the window at that moment.
    ~ScriptBridge();
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

    // Parses a request (see ParsePageRequest) and acts on it; requests that do not parse are
    // ignored.
    void OnPageCall(std::string_view request);
    // Acts on the values of a request: the first is the command number, the rest its
    // arguments. Unknown commands, and commands without the argument they need, do nothing.
    void DispatchPageCommand(const std::vector<std::string>& values);

private:
    struct WindowLink;

    void RelaunchAndClose();
    void SendMachineIdentity();

    GameWindowActions& window;
    const ScriptBridgeSettings settings;
    // Shared with the identity queries still under way; emptied by the destructor.
    std::shared_ptr<WindowLink> link;
};

}  // namespace launcher
