/*
 * Parses the game page's requests and maps their command numbers onto GameWindowActions calls, all
 * of them on the window's thread. Command 7 is the only asynchronous one. It starts an
 * external-address query whose callback runs on the HTTP client's thread, and that callback
 * reaches the window only through the shared WindowLink. The destructor nulls the link's window
 * under its lock, so answers that arrive later are dropped.
 */
#include "app/ScriptBridge.h"

#include "app/InvokeXml.h"
#include "support/Lock.h"

namespace launcher {

using ostlib::sync::lock::CCSLock;
using ostlib::sync::lock::ScopedLock;

// Jointly owned by the bridge and every pending identity callback; lock guards window, which is
// null once the bridge is gone.
struct ScriptBridge::WindowLink {
    explicit WindowLink(GameWindowActions* window) : window(window) {}

    CCSLock lock;
    GameWindowActions* window;
};

ScriptBridge::ScriptBridge(GameWindowActions& window, ScriptBridgeSettings settings)
    : window(window), settings(std::move(settings)), link(std::make_shared<WindowLink>(&window)) {}

ScriptBridge::~ScriptBridge() {
    // Holding the lock waits out a callback that is posting right now; callbacks that come later
    // find null.
    ScopedLock hold(link->lock);
    link->window = nullptr;
}

void ScriptBridge::OnPageCall(std::string_view request) {
    if (std::optional<std::vector<std::string>> values = ParsePageRequest(request)) {
        DispatchPageCommand(*values);
    }
}

void ScriptBridge::DispatchPageCommand(const std::vector<std::string>& values) {
    if (values.empty()) {
        return;
    }
    // Commands 4, 6, 8 and 10 read values[1] and do nothing without it.
    const bool hasArgument = values.size() > 1;
    switch (ReadPageNumber(values[0])) {
        case 1:
            window.CloseGameWindow();
            break;
        case 2:
            RelaunchAndClose();
            break;
        case 3:
            window.SetPageHandlesKeys();
            break;
        case 4:
            if (hasArgument) {
                window.SetButtonLinkUrl(kPageLinkButtonType, values[1]);
            }
            break;
        case 6:
            if (hasArgument) {
                window.SetTitleText(values[1]);
            }
            break;
        case 7:
            SendMachineIdentity();
            break;
        case 8:
            if (hasArgument) {
                window.SetButtonLinkUrl(kHiddenLinkButtonType, values[1]);
                window.ShowButton(kHiddenLinkButtonType);
            }
            break;
        case 9:
            if (window.IsMinimized()) {
                window.StartTaskbarFlashing();
            }
            break;
        case 10:
            if (!hasArgument) {
                break;
            }
            // Command 10 carries a subcommand: 1 relaunches, 3 closes, 4 leaves full screen, 5
            // enters it. The full-screen checks make a repeated request do nothing.
            switch (ReadPageNumber(values[1])) {
                case 1:
                    RelaunchAndClose();
                    break;
                case 3:
                    window.CloseGameWindow();
                    break;
                case 4:
                    if (window.IsFullScreen()) {
                        window.ExitFullScreen();
                    }
                    break;
                case 5:
                    if (!window.IsFullScreen()) {
                        window.EnterFullScreen();
                    }
                    break;
                default:
                    break;
            }
            break;
        default:
            // 5 is accepted and does nothing, like every unknown command.
            break;
    }
}

void ScriptBridge::RelaunchAndClose() {
    // The new launcher process is started before this window closes.
    window.RelaunchLauncher();
    window.CloseGameWindow();
}

void ScriptBridge::SendMachineIdentity() {
    // The hardware address is read here, on the window's thread; only the external address is
    // fetched asynchronously.
    std::string mac = FormatMacAddress();
    QueryExternalIp(
        settings.echoPageUrl,
        [link = link, mac, from = settings.from](std::string ip) {
            ScopedLock hold(link->lock);
            if (link->window != nullptr) {
                link->window->PostPageCall(BuildMachineIdentityEvent(mac, ip, from));
            }
        },
        settings.echoTimeLimitMs);
}

}  // namespace launcher
